// The built-in scenes that ship inside the game, and their wiring into a play screen.
#pragma once

#include <memory>
#include <vector>

class Assets;
struct TextAsset;
namespace engine {
class Texture;
}

// Every embedded scene text, named after its file, in file name order. Built once per process.
const std::vector<std::shared_ptr<const TextAsset>>& BuiltInSceneTexts();

// Every embedded thumbnail (content/scenes/thumbnails/<scene name>.png) as a texture named like
// its scene, in file name order. Decoded once per process; a thumbnail that does not decode is
// logged and left out, so its scene simply has no picture.
const std::vector<std::shared_ptr<engine::Texture>>& BuiltInSceneThumbnails();

// Gives the screen's Assets the built-in texts and thumbnails (call it while building the
// screen, before the object wakes) and lets the built-in scenes show their banner on the play
// screen.
void InstallBuiltInScenes(Assets& assets);
