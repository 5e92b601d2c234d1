// The built-in scene texts as the build embeds them (content/scenes/embed_scenes.cmake).
#pragma once

#include <cstddef>

namespace embedded_scenes {

struct EmbeddedScene {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};

extern const EmbeddedScene kScenes[];
extern const std::size_t kSceneCount;

}  // namespace embedded_scenes
