// A player's scene: the file name + ".txt" in the data directory, written by the editor
// (DestructionScene::SaveCurrent) or downloaded from the shared scenes, with its picture in
// name + ".png". The fields after `isUserMade` describe the shared record; they stay zero for a
// scene that has not been shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "world/destruction_scene.h"

class UserMadeScene : public DestructionScene {
  public:
    std::int32_t downloads = 0;
    std::int32_t likes = 0;
    std::int32_t dislikes = 0;
    std::int64_t uploadTime = 0;
    std::shared_ptr<engine::Texture> thumbnail;

    explicit UserMadeScene(std::string sceneName);

    // Reads name + ".txt" line by line into blocks. A missing or unreadable file (or a name that
    // would leave the data directory) is logged and loads nothing.
    void Load() override;
    // name + ".png" decoded, or nullptr when there is no such file or it is not an image.
    std::shared_ptr<engine::Texture> GetThumbnail() override;
};
