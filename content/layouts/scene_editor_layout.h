// The editor screen "SceneEditor": the island close up under the night sky with a faint
// quarter-unit grid over it, the block palette down the left, the trash can at the lower right,
// the counter and banner at the top and the play, download, rotate and clear buttons, wired to
// SceneEditorView and EditorView.
#pragma once

#include "engine/core/math.h"

namespace content {

inline constexpr const char* kSceneEditorScreen = "SceneEditor";

// The camera looks at the origin with a half height of 5, so the ground's top (0, -5) is the
// lower edge of a landscape view.
inline constexpr engine::Vec3 kEditorCameraPosition{0, 0, -10};

// Builds the screen's objects into the current screen (what loading "SceneEditor" runs).
void BuildSceneEditorScreen();

}  // namespace content
