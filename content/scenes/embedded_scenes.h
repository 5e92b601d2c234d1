// The built-in scene texts and their PNG thumbnails as the build embeds them
// (content/scenes/embed_scenes.cmake).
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
// Named like their scene; the bytes are a PNG file.
extern const EmbeddedScene kThumbnails[];
extern const std::size_t kThumbnailCount;

}  // namespace embedded_scenes
