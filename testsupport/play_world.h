// The play screen's world without its UI: the island and the sea, Assets with the block
// templates and the built-in scenes, and the scene manager, in a fresh data folder with its own
// settings. Tests and benchmarks that load a building and blow it up start from one of these;
// each gets a fresh one, so no run inherits the last one's bodies.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "engine/render/renderer.h"
#include "testsupport/temp_folder.h"

class DestructionScene;

namespace testsupport {

struct PlayWorldOptions {
    std::uint64_t seed = 5;  // engine::Device's random numbers
    // Only errors reach stderr (a benchmark's output stays readable).
    bool quiet = false;
    // A headless renderer of this size drawing every frame, and the main camera looking at the
    // building; 0 for neither.
    int pictureWidth = 0;
    int pictureHeight = 0;
};

class PlayWorld {
  public:
    explicit PlayWorld(const PlayWorldOptions& options = {});
    ~PlayWorld();
    PlayWorld(const PlayWorld&) = delete;
    PlayWorld& operator=(const PlayWorld&) = delete;

    // Frames of 1/60 s for `seconds`.
    void Run(double seconds);
    // The built-in scene with the most blocks.
    static std::shared_ptr<DestructionScene> LargestBuiltInScene();

    TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    std::unique_ptr<engine::Renderer> renderer;  // null without a picture
};

}  // namespace testsupport
