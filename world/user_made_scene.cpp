#include "world/user_made_scene.h"

#include <optional>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "support/useful.h"

UserMadeScene::UserMadeScene(std::string sceneName) {
    name = std::move(sceneName);
    isUserMade = true;
}

void UserMadeScene::Load() {
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".txt");
    if (!file) {
        LoadText({}, false);
        engine::Log::Warning("Scene '" + name + "' is not a file name inside the data directory");
        return;
    }
    engine::Result<std::string> text = engine::ReadTextFile(*file);
    if (!text) {
        LoadText({}, false);
        engine::Log::Warning("Scene '" + name + "' not loaded: " + text.ErrorMessage());
        return;
    }
    LoadText(text.Value(), false);
}

std::shared_ptr<engine::Texture> UserMadeScene::GetThumbnail() {
    std::optional<std::filesystem::path> file = engine::DataDirectory::Resolve(name + ".png");
    if (!file) return nullptr;
    return USEFUL::LoadPNG(file->string());
}
