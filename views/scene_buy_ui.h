// SceneBuyUI: the dialog that sells a built-in scene for bucks: the scene's picture, the price
// against the bucks ("125/340"), Buy and Cancel. Every purchase makes the next one dearer by a
// quarter, for the rest of the process. Buy works only while the bucks cover the price.
//
// OfferScene opens the dialog on the play screen once it is loaded (the --buy-scene flag).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

namespace engine {
class Button;
}  // namespace engine
class DestructionScene;

class SceneBuyUI : public engine::Component {
  public:
    enum class STATE { CLOSED, OPEN, BOUGHT, CANCELLED };

    static constexpr int thumbnailWidth = 360;
    static constexpr int thumbnailHeight = 220;
    static constexpr std::int64_t firstCost = 100;
    static constexpr const char* boughtToast = "You purchased a new scene!";

    // The dialog now open, or nullptr.
    static inline SceneBuyUI* me = nullptr;
    // The price of the next purchase; 100 at process start, not stored.
    static inline std::int64_t cost = firstCost;
    // What the latest dialog came to (for the report).
    static inline STATE lastState = STATE::CLOSED;

    // The built-in scene on sale; set before the dialog starts.
    std::shared_ptr<DestructionScene> scene;
    engine::Ref<engine::UiImage> sceneThumbnail;
    engine::Ref<engine::Button> buyButton;
    engine::Ref<engine::Button> cancelButton;
    engine::Ref<engine::UiText> costText;
    // The scene's name above its picture.
    engine::Ref<engine::UiText> titleText;

    // The price after one purchase at `price`: a quarter more, truncated (100, 125, 156, 195).
    static std::int64_t NextCost(std::int64_t price);
    // "125/340": the price, then the bucks.
    static std::string CostText(std::int64_t price, std::int64_t bucks);
    static bool CanBuy(std::int64_t price, std::int64_t bucks) { return bucks >= price; }
    static const char* StateName(STATE state);

    void SetThumbnail();
    // Takes the price from the bucks, raises it, marks the scene paid, plays it and saves the
    // settings. Refused (nothing changes) while the bucks do not cover the price.
    void OnBuy();
    void OnCancel();

    // Asks for the dialog selling the built-in scene `sceneName` to open on the play screen, as
    // soon as that screen is up. Unknown names are logged and nothing opens.
    static void OfferScene(const std::string& sceneName);
    // Opens the dialog for `scene` on the current screen now (needs Assets with its template).
    static SceneBuyUI* Open(const std::shared_ptr<DestructionScene>& scene);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    ~SceneBuyUI() override;

  private:
    void Refresh();
};
