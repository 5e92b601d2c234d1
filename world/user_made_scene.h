// A player's scene: the file name + ".txt" in the data directory, written by the editor
// (DestructionScene::SaveCurrent) or downloaded from the shared scenes, with its picture in
// name + ".png". The fields after `isUserMade` describe the shared record; they stay zero for a
// scene that has not been shared.
//
// Sharing goes through the installed SceneSharing (world/scene_sharing.h); with none installed
// every transfer fails at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/snapshot.h"
#include "world/destruction_scene.h"
#include "world/scene_sharing.h"

class UserMadeScene : public DestructionScene {
  public:
    std::int32_t downloads = 0;
    std::int32_t likes = 0;
    std::int32_t dislikes = 0;
    std::int64_t uploadTime = 0;
    // The best destruction on the scene's own board, kept by the server in the record
    // ("BestDestruction"); none while nobody has played it.
    std::optional<double> bestDestruction;
    std::shared_ptr<engine::Texture> thumbnail;

    // The reasons a player may report a shared scene for, as the server's rules list them.
    static constexpr std::array<const char*, 4> reportReasons = {"offensive", "spam", "broken",
                                                                 "other"};

    explicit UserMadeScene(std::string sceneName);
    // From one shared-scene record ("scene" / name): the name is the record's key, the counters
    // its "Downloads", "Likes", "Dislikes" and "uploadTime" (0 when absent). A counter that is
    // not a decimal integer reads 0 and one beyond the field's range clamps to it; both are
    // logged. The name is taken as it is: SceneBrowser lists only well-formed ones.
    explicit UserMadeScene(const cloud::Snapshot& record);

    // A counter's value as ReadCounter32 / ReadCounter64 read it: integers as they are, texts
    // of decimal integers parsed, anything else 0; out-of-range values clamp. `valid` (when
    // given) tells whether the value was a whole number in range.
    static std::int32_t ReadCounter32(const cloud::Variant& value, bool* valid = nullptr);
    static std::int64_t ReadCounter64(const cloud::Variant& value, bool* valid = nullptr);

    // ---- Sharing (through the installed SceneSharing)

    using TRANSFERDONE = SceneSharing::TRANSFERDONE;
    using TRANSFERPROGRESS = SceneSharing::TRANSFERPROGRESS;
    using DOWNLOAD = SceneSharing::DOWNLOAD;
    using DOWNLOADDONE = SceneSharing::DOWNLOADDONE;

    // Shares the scene: posts "SceneUploaded" with the player's id, copies the editor's
    // thumbnail "Icon.png" to name + ".png" (so a later upload's thumbnail cannot replace it
    // while this one is on its way; the copy is also the scene's thumbnail cache), then
    // uploads name + ".txt" to storage "scenes" / name / "Data" and the copy to
    // "scenes" / name / "Icon", side by side. `done` runs when both have ended, with ok when
    // both files and their directory entries were stored; `progress` sees the two together.
    // A missing scene file or thumbnail fails at once (logged, `done` with false).
    void Upload(TRANSFERDONE done = nullptr, TRANSFERPROGRESS progress = nullptr);

    // Fetches storage "scenes" / name / "Data" into name + ".txt" (the old copy is deleted
    // first, and a failed download leaves none). `done` runs on the main thread with ok when
    // the file arrived.
    void DownloadData(TRANSFERDONE done = nullptr, TRANSFERPROGRESS progress = nullptr);
    // The same download, telling a scene that is gone from a failed transfer: when the file did
    // not come, the storage is asked whether the scene is still there.
    void DownloadData(DOWNLOADDONE done, TRANSFERPROGRESS progress);

    // The player's vote, 1 (like) or -1 (dislike): rootDatabase / "Votes" / name / USER::userID
    // set to it once the account has settled the id. One record per player, so voting again
    // changes the vote rather than adding one; the server keeps the counts from the records.
    void Vote(std::int32_t vote) const;

    // Reports the scene for `reason` (one of reportReasons): rootDatabase / "Reports" / name /
    // USER::userID = {"reason", "time": the server's time}, once the account has settled the id.
    // The server takes one report per player and scene and hides a scene once enough players
    // reported it. The report is remembered on the device at once (WasReported) and forgotten
    // again when it found no server (no database, no answer, a server error), so it can be sent
    // again; `done` runs on the main thread with ok when the server stored it.
    void Report(const std::string& reason, TRANSFERDONE done = nullptr) const;
    // Whether this device reported the scene `sceneName`.
    static bool WasReported(const std::string& sceneName);

    // Reads name + ".txt" line by line into blocks. A missing or unreadable file (or a name that
    // would leave the data directory) is logged and loads nothing.
    void Load() override;
    // name + ".png" decoded, or nullptr when there is no such file or it is not an image.
    std::shared_ptr<engine::Texture> GetThumbnail() override;
};
