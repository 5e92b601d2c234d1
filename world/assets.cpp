/*
 * Builds the static list of built-in scenes from text resources and looks up scenes, thumbnails,
 * templates and clips by name. The screen's builder must have filled the vectors before Awake
 * runs, because LoadScenes reads sceneTextAssets at that moment. The scene list belongs to no
 * instance, so FindScene works on it without one. The lookups are linear scans that differ in how
 * strictly they compare names.
 */
#include "world/assets.h"

#include <algorithm>
#include <cctype>

#include "engine/audio/audio_clip.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "engine/render/texture.h"
#include "world/tobrack_made_scene.h"

namespace {

// ASCII on purpose, like the settings keys: the same name must match on every device.
std::string Upper(std::string text) {
    // The cast matters: std::toupper is undefined for a negative char, as a non-ASCII byte can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string UpperWithoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return Upper(std::move(text));
}

}  // namespace

void Assets::Awake() {
    me = this;
    LoadScenes();
    // Must follow LoadScenes, which creates the records whose names become settings keys.
    for (auto& scene : scenes) scene->isPaid(true);
}

void Assets::OnDestroy() {
    // A newer instance may already have taken over `me`; it must not be cleared then.
    if (me == this) me = nullptr;
}

Assets::~Assets() {
    if (me == this) me = nullptr;
}

void Assets::LoadScenes() {
    std::vector<std::shared_ptr<DestructionScene>> built;
    built.reserve(sceneTextAssets.size());
    for (const auto& text : sceneTextAssets) {
        // Null entries are dropped, so FindScene can dereference each record built here unchecked.
        if (text) built.push_back(std::make_shared<TobrackMadeScene>(text));
    }
    scenes = std::move(built);
}

std::shared_ptr<engine::Texture> Assets::FindSceneThumbnail(const std::string& name) const {
    const std::string wanted = UpperWithoutSpaces(name);
    for (const auto& thumbnail : sceneThumbnails) {
        // "Old Mill" and "oldmill" both become "OLDMILL" and match.
        if (thumbnail && UpperWithoutSpaces(thumbnail->name) == wanted) return thumbnail;
    }
    return nullptr;
}

const engine::Template* Assets::FindMaterial(const std::string& name) const {
    for (const engine::Template* prefab : materialPrefabs) {
        if (prefab && prefab->name == name) return prefab;
    }
    return nullptr;
}

std::shared_ptr<const engine::AudioClip> Assets::FindAudioClip(const std::string& name) const {
    const std::string wanted = Upper(name);
    for (const auto& clip : audioClips) {
        if (clip && Upper(clip->name) == wanted) return clip;
    }
    engine::Log::Warning("Can not find: " + name);
    return nullptr;
}

std::shared_ptr<DestructionScene> Assets::FindScene(const std::string& name) {
    const std::string wanted = Upper(name);
    for (const auto& scene : scenes) {
        if (Upper(scene->name) == wanted) return scene;
    }
    return nullptr;
}
