// The play screen "World": the building on its island under the night sky, the tool bar across
// the top, the score line, the bucks counter, the explanation banner and the buttons around the
// edges, all wired to WorldView.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
struct Template;
}

namespace content {

inline constexpr const char* kWorldScreen = "World";
inline constexpr const char* kToolUITemplate = "ToolUI";

// Where the camera looks on a landscape screen: the island's building with some sky above it.
inline constexpr engine::Vec3 kWorldCameraPosition{0, 3, -10};
inline constexpr float kWorldCameraSize = 11;

// Registers the tool bar entry template (again only when missing) and returns it.
const engine::Template* RegisterToolUITemplate();

// Builds the screen's objects into the current screen (what loading "World" runs).
void BuildWorldScreen();

// Adds the play screen's fields to the run report: scene, blocks, destruction,
// totalDestruction, bucksCount, tool (the chosen template's name or null), tools (the names of
// the tool objects in the world), banner, scoreText, bestText, bestDestruction, bucksText,
// cameraSize, toasts (every toast shown) and popups (the "+N" texts rising now, each
// {"text", "x", "y"} with its screen centre in pixels from the lower-left corner). Fields of a
// screen that is not loaded read null.
void AddWorldReportFields();

// Keeps the tool bar's world-space canvas across the top of the main camera's view, the same
// size on the screen at every zoom and on landscape and portrait screens alike. Canvas units are
// laid out like the screen canvas's reference pixels: the entries' row sits at canvas y rowY,
// shown at the viewport height rowViewportY, and x = 0 is the middle of the view.
//
// The play screen places the entries by their world position when it starts (at canvas units
// times the canvas scale), so until its first frame the canvas sits with its origin at the world
// origin, where canvas units and world units meet; from then on it rides with the camera. The
// camera's x is 0, so an entry's world x is the same in both poses.
class ToolBarCanvas : public engine::Component {
  public:
    static constexpr float rowY = 400;
    static constexpr float rowViewportY = 0.9f;

    // World units per canvas unit for a camera of this orthographic size on this screen.
    static float CanvasScale(float orthographicSize, engine::Vec2 screenSize);

    void Start() override;
    void Update() override;
};

}  // namespace content
