// OnlineSceneSharing: scene sharing over the hosted services. An upload puts the scene file and
// its thumbnail in storage "scenes" / name; a download fetches the file back; a vote is the
// player's record below "Votes" / name. The program installs it (SceneSharing::Install) at
// start.
#pragma once

#include <string>

#include "cloud/database.h"
#include "world/scene_sharing.h"

class OnlineSceneSharing : public SceneSharing {
  public:
    void Upload(const std::string& sceneName, TRANSFERDONE done,
                TRANSFERPROGRESS progress) override;
    void DownloadData(const std::string& sceneName, DOWNLOADDONE done,
                      TRANSFERPROGRESS progress) override;
    void Vote(const std::string& sceneName, std::int32_t vote) override;
    // A report is the player's record below "Reports" / name: a reason and the server's time.
    void Report(const std::string& sceneName, const std::string& reason, REPORTDONE done) override;

    // rootDatabase / "Scenes" / name: the server counts the votes in its "Likes" and
    // "Dislikes".
    static cloud::Reference CountsReference(const std::string& sceneName);
};
