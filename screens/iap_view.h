// IAPView: the controller of the premium information screen "IAP". It writes its letter title
// and returns to "World" on cancel. This build has no store: the screen only tells what a
// premium version would bring and that nothing is sold here; it changes nothing about the player.
#pragma once

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace engine {
class Button;
}

class IAPView : public engine::Component {
  public:
    static inline IAPView* me = nullptr;

    static constexpr const char* title = "Why you should purchase the premium version";
    static constexpr engine::Vec3 titleStart{-16, 10, 0};
    static constexpr float step = 0.8f;
    static constexpr float zAdded = 40;
    static constexpr engine::Vec2 letterScale{0.8f, 0.8f};
    static constexpr float letterFontSize = 90;

    engine::Ref<engine::Button> cancelButton;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    ~IAPView() override;

    void OnCancel();
    // Writes a title: step 0.8, z + 40, parented to this object at local scale (0.8, 0.8, 1),
    // font size 90.
    std::vector<engine::Object*> CreateStringInLetters(const std::string& input,
                                                       engine::Vec3 position);
};
