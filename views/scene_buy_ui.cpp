/*
 * Sells one scene per dialog: Open builds the dialog and hands it the scene, Start wires the
 * buttons, and Update keeps the price text and the Buy button in step with the bucks. OnBuy and
 * OnCancel end it by recording the outcome in `lastState` and destroying the object. A request by
 * name goes through a helper object that outlives screen changes and calls Open once the play
 * screen and its assets are up. The price and the outcome are static, so they carry over from one
 * dialog to the next.
 */
#include "views/scene_buy_ui.h"

#include <limits>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/texture.h"
#include "online/analytics.h"
#include "online/user.h"
#include "support/toast.h"
#include "support/useful.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace {

constexpr const char* kPlayScreen = "World";

// Waits, across screen changes, for the play screen and opens the dialog there once.
class SceneOffer : public engine::Component {
  public:
    std::string sceneName;

    void Update() override {
        if (engine::Screens::Current() != kPlayScreen || !Assets::me) return;
        // One frame on the play screen first, so its scene is in place under the dialog.
        if (!seenPlayScreen) {
            seenPlayScreen = true;
            return;
        }
        if (std::shared_ptr<DestructionScene> scene = Assets::FindScene(sceneName))
            SceneBuyUI::Open(scene);
        else
            engine::Log::Warning("No built-in scene named '" + sceneName + "' to sell");
        // Goes in either case, so the dialog is offered once and an unknown name is not looked up
        // again every frame.
        engine::Destroy(&object());
    }

  private:
    bool seenPlayScreen = false;
};

}  // namespace

void SceneBuyUI::Awake() {
    me = this;
}

void SceneBuyUI::OnDestroy() {
    // A newer dialog may have taken `me` in its Awake; only the instance it still names may clear
    // it.
    if (me == this) me = nullptr;
}

SceneBuyUI::~SceneBuyUI() {
    // Checked here as well, so `me` cannot outlive the object it points to.
    if (me == this) me = nullptr;
}

std::int64_t SceneBuyUI::NextCost(std::int64_t price) {
    // Zero and negative prices pass through unchanged. Prices from 1 to 3 stay the same too, since
    // their quarter truncates to 0.
    if (price <= 0) return price;
    // price × 1.25 truncated is the price and a whole quarter of it; saturating at the top.
    const std::int64_t quarter = price / 4;
    // Compares against the limit minus the quarter, because the sum itself could overflow, which
    // is undefined for signed integers.
    if (price > std::numeric_limits<std::int64_t>::max() - quarter)
        return std::numeric_limits<std::int64_t>::max();
    return price + quarter;
}

std::string SceneBuyUI::CostText(std::int64_t price, std::int64_t bucks) {
    return std::to_string(price) + "/" + std::to_string(bucks);
}

const char* SceneBuyUI::StateName(STATE state) {
    switch (state) {
        case STATE::CLOSED:
            return "closed";
        case STATE::OPEN:
            return "open";
        case STATE::BOUGHT:
            return "bought";
        case STATE::CANCELLED:
            return "cancelled";
    }
    // Reached only by a value outside the enumerators.
    return "closed";
}

void SceneBuyUI::Start() {
    engine::Log::Info(scene ? scene->name : std::string("A purchase dialog without a scene"));
    if (buyButton) buyButton->AddListener(this, &SceneBuyUI::OnBuy);
    if (cancelButton) cancelButton->AddListener(this, &SceneBuyUI::OnCancel);
    SetThumbnail();
    if (titleText && scene) titleText->text = scene->name;
    lastState = STATE::OPEN;
    Refresh();
}

void SceneBuyUI::Update() {
    Refresh();
}

void SceneBuyUI::Refresh() {
    if (costText) costText->text = CostText(cost, GameRules::bucksCount);
    // Evaluated again every frame, as the bucks may change while the dialog is open; without a
    // scene the button stays off.
    if (buyButton) buyButton->interactable = scene && CanBuy(cost, GameRules::bucksCount);
}

void SceneBuyUI::SetThumbnail() {
    if (!scene || !sceneThumbnail || !Assets::me) return;
    std::shared_ptr<engine::Texture> picture = Assets::me->FindSceneThumbnail(scene->name);
    if (!picture) {
        engine::Log::Warning("No thumbnail for the scene " + scene->name);
        return;
    }
    std::shared_ptr<engine::Texture> shown =
        USEFUL::Resize(*picture, thumbnailWidth, thumbnailHeight);
    sceneThumbnail->sprite = engine::Sprite::Create(shown, 100, {0, 0});
    sceneThumbnail->color = engine::Color::White();
}

void SceneBuyUI::OnBuy() {
    // Tests the price again at the press instead of relying on the button's state from the last
    // Refresh.
    if (!scene || !CanBuy(cost, GameRules::bucksCount)) {
        engine::Log::Info("Purchase refused: " + CostText(cost, GameRules::bucksCount));
        return;
    }
    // The old price is taken before it is raised: 340 bucks at a cost of 100 leave 240, and the
    // next scene costs 125.
    GameRules::bucksCount -= cost;
    cost = NextCost(cost);
    scene->isPaid(true);
    // Through the scene manager: tools and blocks of the scene before go, the new blocks ease in.
    DestructionSceneManager::LoadScene(scene);
    // The bucks spent must not come back with the next start.
    GameRules::Save();
    ANALYTICS::PostEvent("OnSceneBought", USER::userID());
    TOAST::Show(boughtToast);
    lastState = STATE::BOUGHT;
    engine::Destroy(&object());
}

void SceneBuyUI::OnCancel() {
    lastState = STATE::CANCELLED;
    engine::Destroy(&object());
}

SceneBuyUI* SceneBuyUI::Open(const std::shared_ptr<DestructionScene>& scene) {
    if (!scene || !Assets::me || !Assets::me->buyScenePrefab) {
        engine::Log::Warning("No purchase dialog on this screen");
        return nullptr;
    }
    engine::Runtime& runtime = engine::Runtime::Current();
    runtime.BeginBuild();
    engine::Object* dialog = runtime.Instantiate(*Assets::me->buyScenePrefab);
    SceneBuyUI* ui = dialog->GetComponentInChildren<SceneBuyUI>();
    // Set inside the build bracket, before Start reads it for the title and the picture.
    if (ui) ui->scene = scene;
    runtime.EndBuild();
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    return ui;
}

void SceneBuyUI::OfferScene(const std::string& sceneName) {
    engine::Object* offer = engine::Runtime::Current().CreateObject("SceneOffer");
    // Without this the helper would go with the current screen, and a request made before the play
    // screen is up would be lost.
    offer->keepAcrossScreens = true;
    offer->AddComponent<SceneOffer>()->sceneName = sceneName;
}
