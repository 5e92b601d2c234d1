/*
 * Turns the byte arrays embedded in the program into scene texts and thumbnail textures, and hands
 * both to a screen's Assets. Each list is built on the first call to its getter and kept in a
 * function-local static, so later screens share the same objects.
 */
#include "content/scenes/built_in_scenes.h"

#include <cstdint>

#include "content/scenes/embedded_scenes.h"
#include "engine/platform/log.h"
#include "engine/platform/png.h"
#include "engine/render/texture.h"
#include "views/world_view.h"
#include "world/assets.h"
#include "world/tobrack_made_scene.h"

const std::vector<std::shared_ptr<const TextAsset>>& BuiltInSceneTexts() {
    static const std::vector<std::shared_ptr<const TextAsset>> texts = [] {
        std::vector<std::shared_ptr<const TextAsset>> made;
        for (std::size_t i = 0; i < embedded_scenes::kSceneCount; ++i) {
            const embedded_scenes::EmbeddedScene& scene = embedded_scenes::kScenes[i];
            auto text = std::make_shared<TextAsset>();
            text->name = scene.name;
            // The explicit size means the bytes need no terminating zero, and zeros among them are
            // kept.
            text->text.assign(reinterpret_cast<const char*>(scene.bytes), scene.size);
            made.push_back(std::move(text));
        }
        return made;
    }();
    return texts;
}

const std::vector<std::shared_ptr<engine::Texture>>& BuiltInSceneThumbnails() {
    static const std::vector<std::shared_ptr<engine::Texture>> thumbnails = [] {
        std::vector<std::shared_ptr<engine::Texture>> made;
        for (std::size_t i = 0; i < embedded_scenes::kThumbnailCount; ++i) {
            const embedded_scenes::EmbeddedScene& file = embedded_scenes::kThumbnails[i];
            // An empty entry is skipped without a log line, unlike a failed decode. Either way the
            // list closes up: with three files and the second skipped, index 1 holds the third, so
            // pair thumbnails with scenes by name, not index.
            if (file.size == 0) continue;
            engine::Result<engine::Image> image =
                engine::DecodePng(std::vector<std::uint8_t>(file.bytes, file.bytes + file.size));
            if (!image) {
                engine::Log::Error(std::string("Thumbnail of '") + file.name +
                                   "' not decoded: " + image.ErrorMessage());
                continue;
            }
            made.push_back(engine::Texture::Create(std::move(image.Value()), file.name));
        }
        return made;
    }();
    return thumbnails;
}

void InstallBuiltInScenes(Assets& assets) {
    assets.sceneTextAssets = BuiltInSceneTexts();
    assets.sceneThumbnails = BuiltInSceneThumbnails();
    // This hook is static, so it is set for the whole process, not just for these assets.
    TobrackMadeScene::explanationBanner = &WorldView::SetExplanationText;
}
