// AdOverlay: the interstitial on screen. While ADMOB has an ad showing it covers the whole
// screen, above every screen's UI (only toasts stay on top): the ad's picture as large as fits,
// its text below it, an "Ad" badge, a close button in the upper right corner and, when the ad
// has a link the opener accepts, a "Learn more" button that opens it.
//
// The ad takes all input (ADMOB::InputGuard leaves the game an idle pointer), so the overlay
// reads its presses from ADMOB::adInput rather than through the UI system: a press and a
// release on the close button ("Close Ad", which a headless script can tap) close the ad.
//
// One overlay per process, kept across screens; the session makes it at start.
#pragma once

#include <memory>
#include <string>

#include "cloud/ad_network.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

class AdOverlay : public engine::Component {
  public:
    static constexpr const char* kObjectName = "AdOverlay";
    static constexpr const char* kCloseButton = "Close Ad";
    static constexpr const char* kLinkButton = "Ad Link";
    // Below the toasts (32000), above any screen's canvases.
    static constexpr int kSortingOrder = 31000;

    // Makes the overlay's object (once per runtime) and returns its component.
    static AdOverlay* Ensure();
    // The overlay, or null when none was made.
    static inline AdOverlay* me = nullptr;

    void Awake() override;
    void OnDestroy() override;
    void Update() override;

    // The ad the overlay shows now, or null.
    const std::shared_ptr<cloud::Ad>& Shown() const { return shown_; }

  private:
    enum class Target { NONE, CLOSE, LINK };

    void Build();
    void Show(const std::shared_ptr<cloud::Ad>& ad);
    void Hide();
    Target TargetAt(engine::Vec2 screenPoint) const;

    std::shared_ptr<cloud::Ad> shown_;
    std::string link_;
    Target pressed_ = Target::NONE;
    engine::Ref<engine::Object> view_;
    engine::Ref<engine::UiImage> picture_;
    engine::Ref<engine::UiText> text_;
    engine::Ref<engine::UiRect> closeRect_;
    engine::Ref<engine::UiImage> closeImage_;
    engine::Ref<engine::UiRect> pictureRect_;
    engine::Ref<engine::UiRect> linkRect_;
    engine::Ref<engine::UiImage> linkImage_;
};
