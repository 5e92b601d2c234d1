#include "content/scenes/built_in_scenes.h"

#include "content/scenes/embedded_scenes.h"
#include "screens/world_view.h"
#include "world/assets.h"
#include "world/tobrack_made_scene.h"

const std::vector<std::shared_ptr<const TextAsset>>& BuiltInSceneTexts() {
    static const std::vector<std::shared_ptr<const TextAsset>> texts = [] {
        std::vector<std::shared_ptr<const TextAsset>> made;
        for (std::size_t i = 0; i < embedded_scenes::kSceneCount; ++i) {
            const embedded_scenes::EmbeddedScene& scene = embedded_scenes::kScenes[i];
            auto text = std::make_shared<TextAsset>();
            text->name = scene.name;
            text->text.assign(reinterpret_cast<const char*>(scene.bytes), scene.size);
            made.push_back(std::move(text));
        }
        return made;
    }();
    return texts;
}

void InstallBuiltInScenes(Assets& assets) {
    assets.sceneTextAssets = BuiltInSceneTexts();
    TobrackMadeScene::explanationBanner = &WorldView::SetExplanationText;
}
