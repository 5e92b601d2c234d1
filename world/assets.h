// Assets: the registry of what the screen data brings along (tool and block templates, the
// built-in scene texts and thumbnails, sound clips, the effect and UI templates), and the list of
// built-in scenes. One instance is current at a time; creating one rebuilds `scenes`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace engine {
struct Template;
class Texture;
class AudioClip;
}  // namespace engine
class DestructionScene;

// A named text that ships with the game (a built-in scene's lines).
struct TextAsset {
    std::string name;
    std::string text;
};

class Assets : public engine::Component {
  public:
    static inline Assets* me = nullptr;
    // The built-in scenes, one per entry of sceneTextAssets, in that order.
    static inline std::vector<std::shared_ptr<DestructionScene>> scenes;

    // Filled by the screen's builder (content/) before the object wakes.
    std::vector<const engine::Template*> toolPrefabs;
    std::vector<const engine::Template*> materialPrefabs;
    std::vector<std::shared_ptr<const TextAsset>> sceneTextAssets;
    std::vector<std::shared_ptr<engine::Texture>> sceneThumbnails;
    std::vector<std::shared_ptr<const engine::AudioClip>> audioClips;
    const engine::Template* toolUIPrefab = nullptr;
    const engine::Template* explosionPrefab = nullptr;
    const engine::Template* particlePrefab = nullptr;
    const engine::Template* splashPrefab = nullptr;
    const engine::Template* soundPrefab = nullptr;
    const engine::Template* letterPrefab = nullptr;
    const engine::Template* sceneUIPrefab = nullptr;
    // The purchase dialog of a built-in scene (SceneBuyUI).
    const engine::Template* buyScenePrefab = nullptr;

    // Becomes `me`, builds `scenes` (play counts start again at 0) and marks every built-in
    // scene paid.
    void Awake() override;
    void OnDestroy() override;
    ~Assets() override;

    // One fresh TobrackMadeScene per text resource, replacing `scenes`.
    void LoadScenes();

    // The first thumbnail whose name matches once spaces are removed and both are upper-cased.
    std::shared_ptr<engine::Texture> FindSceneThumbnail(const std::string& name) const;
    // The first block template of exactly this name; nullptr when there is none.
    const engine::Template* FindMaterial(const std::string& name) const;
    // The first clip of this name ignoring letter case; a miss is logged ("Can not find: ").
    std::shared_ptr<const engine::AudioClip> FindAudioClip(const std::string& name) const;
    // The first built-in scene of this name ignoring letter case.
    static std::shared_ptr<DestructionScene> FindScene(const std::string& name);

    int toolCount() const { return static_cast<int>(toolPrefabs.size()); }
    static int sceneCount() { return static_cast<int>(scenes.size()); }
    int materialCount() const { return static_cast<int>(materialPrefabs.size()); }
    int audioClipCount() const { return static_cast<int>(audioClips.size()); }
};
