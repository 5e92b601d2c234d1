// A built-in scene: a text resource that ships inside the game.
#pragma once

#include <memory>
#include <string>

#include "world/destruction_scene.h"

struct TextAsset;

class TobrackMadeScene : public DestructionScene {
  public:
    // Shows the banner of the play screen. The world sits below the screens, so the screen side
    // puts WorldView::SetExplanationText here (content/scenes does); unset, no banner is shown.
    static inline void (*explanationBanner)(const std::string& text, float duration) = nullptr;
    static constexpr float bannerDuration = 2.5f;

    explicit TobrackMadeScene(std::shared_ptr<const TextAsset> textAsset);

    // Reads the resource's lines (";" removed) into blocks, then shows name + "!" on the banner.
    void Load() override;
    // The built-in thumbnail of this name (Assets::FindSceneThumbnail), or nullptr.
    std::shared_ptr<engine::Texture> GetThumbnail() override;

    const TextAsset& Text() const { return *textAsset_; }

  private:
    std::shared_ptr<const TextAsset> textAsset_;
};
