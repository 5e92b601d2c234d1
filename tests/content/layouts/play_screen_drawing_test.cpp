// The play screen drawn headless with kept pictures of its static layers is, frame by frame,
// byte for byte the screen drawn in full: through the stars, the banner's fade, a thrown bomb,
// its blast and the falling blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/settings.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_system.h"
#include "testsupport/temp_folder.h"
#include "world/game_rules.h"

namespace {

TEST(PlayScreenDrawing, KeptLayersDrawTheSamePixelsAsAFullDraw) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testsupport::TempFolder folder;
    engine::DataDirectory::Set(folder.Path());
    engine::Settings::Open(folder / "settings.txt");
    engine::Input::SetState({});
    engine::Device::Seed(1);
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
    runtime.AddSystem(&ui);
    auto full = std::move(engine::Renderer::CreateHeadless(480, 270).Value());
    full->SetLayerCaching(false);
    auto kept = std::move(engine::Renderer::CreateHeadless(480, 270).Value());
    content::RegisterGameContent();
    engine::Screens::Load(content::kWorldScreen);

    int reused = 0;
    for (int frame = 0; frame < 330; ++frame) {
        engine::Input::State& input = engine::Input::MutableState();
        input.pointerDown = input.pointerUp = false;
        if (frame == 60) {
            // A bomb thrown at the building, to have blocks and a blast in the later frames.
            GameRules::tool = engine::Templates::Find("BombTool");
            input.pointerPosition = {240, 120};
            input.pointerDown = input.pointerHeld = true;
        } else if (frame == 64) {
            input.pointerPosition = {250, 110};
            input.pointerHeld = false;
            input.pointerUp = true;
        }
        runtime.Frame(1.0 / 60);
        const engine::Image a = kept->Capture();
        const engine::Image b = full->Capture();
        ASSERT_TRUE(a.rgba == b.rgba) << "frame " << frame;
        if (kept->LastFrameStats().drawCallsRun < kept->LastFrameStats().drawCalls) ++reused;
    }
    // Most frames start from a kept picture; a frame drawn whole each time would be a fault
    // this comparison alone cannot see.
    EXPECT_GT(reused, 200);
    runtime.RemoveSystem(&ui);
}

}  // namespace
