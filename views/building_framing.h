// BuildingFraming sits on the play screen's camera and frames the building in the part of the
// screen nothing else claims: below the band where presses belong to the tool bar, clear of the
// HUD's buttons and lines, standing on the ground. It fits the camera when a scene's blocks
// appear and again whenever the screen changes size or turns, always to the building as it was
// built (not to the blocks strewn about since); in between the player's zoom is left alone.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/affine.h"
#include "engine/render/camera.h"

namespace engine {
class Object;
}

class BuildingFraming : public engine::Component {
  public:
    // HUD objects the building keeps clear of, whether they show now or not (the buttons that
    // hide come back at a tap, the detonator with the first remote bomb).
    std::vector<engine::Ref<engine::Object>> obstacles;

    // Presses at or above this fraction of the screen height belong to the tool bar.
    static constexpr float barFraction = 0.8f;
    // World units of sky kept above and beside the building.
    static constexpr float margin = 0.5f;
    // Screen pixels kept between the building and the HUD, as a fraction of the short side.
    static constexpr float padFraction = 0.012f;
    // The ground shows at least this fraction of the screen height under the building.
    static constexpr float groundFraction = 0.12f;
    // The framed view's orthographic size stays within these: a crate or two is not blown up
    // to fill the screen, and no building is shrunk past the player's farthest zoom.
    static constexpr float minimumSize = 6;
    static constexpr float maximumSize = 60;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    // A scene load removes the blocks: the next building is framed once its blocks are there.
    void OnRemoveMaterial();

    // The world bounds of the blocks now standing (those being removed left out); nullopt when
    // there are none.
    static std::optional<engine::Rect> BuildingBounds();
    // The largest rectangle centred across the screen, below `barTop`, above the ground's share
    // of the screen and clear of every obstacle (screen pixels), for a world rectangle of size
    // `world`: of all the rectangles bounded by the obstacles' edges, the one that shows it
    // largest.
    static engine::Rect FreeArea(engine::Vec2 screen, float barTop,
                                 const std::vector<engine::Rect>& obstacles, engine::Vec2 world);
    // The world rectangle the camera shows for a building of these bounds: symmetric about the
    // world's middle (the tool bar's middle is the camera's x = 0), down to the ground, with the
    // margin around.
    static engine::Rect FramedRect(const engine::Rect& building);
    // The view that shows `framed` in `area`, its size kept between the two limits.
    static engine::OrthographicView ViewFor(const engine::Rect& framed, const engine::Rect& area,
                                            engine::Vec2 screen);

    // The building being framed and the screen area it was last fitted into.
    const std::optional<engine::Rect>& Building() const { return building; }
    const engine::Rect& Area() const { return area; }

  private:
    void Fit(engine::Vec2 screen);

    std::optional<engine::Rect> building;
    engine::Rect area;
    engine::Vec2 fittedScreen;
    bool pending = true;
    bool subscribed = false;
};
