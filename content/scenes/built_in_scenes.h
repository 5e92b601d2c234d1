// The built-in scenes that ship inside the game, and their wiring into a play screen.
#pragma once

#include <memory>
#include <vector>

class Assets;
struct TextAsset;

// Every embedded scene text, named after its file, in file name order. Built once per process.
const std::vector<std::shared_ptr<const TextAsset>>& BuiltInSceneTexts();

// Gives the screen's Assets the built-in texts (call it while building the screen, before the
// object wakes) and lets the built-in scenes show their banner on the play screen.
void InstallBuiltInScenes(Assets& assets);
