/*
 * Holds the invitation back until the remote features are in, then shows or removes it by the
 * session count, while a press at any stage ends it. The static state outlives the component, so
 * it can still be read after the object is gone.
 */
#include "promotion/fezzit_invitation.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/platform/open_link.h"
#include "engine/render/sprite_renderer.h"
#include "online/user.h"
#include "promotion/crosspromotion.h"
#include "support/useful.h"
#include "world/features.h"

void FEZZIT_INVITATION::Start() {
    state_ = STATE::WAITING;
    Invoke("Init", 0, [this] { Init(); });
}

void FEZZIT_INVITATION::Init() {
    if (!FeatureRegistry::HasFeatures()) {
        // Reschedules itself with the last frame's duration as the delay. There is no limit on the
        // retries, so without features the picture simply stays hidden.
        Invoke("Init", engine::Time::deltaTime(), [this] { Init(); });
        return;
    }
    if (USER::sessions() > 1) {
        if (auto* sprite = object().GetComponent<engine::SpriteRenderer>()) sprite->enabled = true;
        shown = true;
        state_ = STATE::SHOWN;
    } else {
        engine::Destroy(&object());
    }
}

void FEZZIT_INVITATION::Update() {
    if (!engine::Input::GetPointerDown()) return;
    auto* sprite = object().GetComponent<engine::SpriteRenderer>();
    if (shown && sprite && sprite->enabled) {
        const engine::Vec3 pointer = USEFUL::GetMousePosition();
        if (sprite->Bounds().Contains({pointer.x, pointer.y}))
            engine::OpenLink(CROSSPROMOTION::Link(CROSSPROMOTION::PROJECT::Fezzit));
    }
    // Reached by every press, whether it hit the picture, missed it or came before it was shown.
    engine::Destroy(&object());
}

void FEZZIT_INVITATION::OnDestroy() {
    state_ = STATE::GONE;
}

std::string FEZZIT_INVITATION::StateText() {
    switch (state_) {
        case STATE::NONE:
            return "none";
        case STATE::WAITING:
            return "waiting";
        case STATE::SHOWN:
            return "shown";
        case STATE::GONE:
            return "gone";
    }
    return "none";
}
