// The sharing half of UserMadeScene: upload of the scene file and its thumbnail, download of the
// scene file, the player's vote and report, and the node the votes are counted in.
#include <atomic>
#include <nlohmann/json.hpp>
#include <memory>
#include <mutex>
#include <optional>

#include "cloud/main_thread.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/analytics.h"
#include "online/scene_browser.h"
#include "online/user.h"
#include "support/useful.h"
#include "world/server.h"
#include "world/user_made_scene.h"

namespace {

using engine::Log;

// Both uploads of one scene: the outcome is known once both catchers ran (main thread), the
// progress sums the two files' bytes (worker threads).
struct UploadPair {
    UserMadeScene::TRANSFERDONE done;
    UserMadeScene::TRANSFERPROGRESS progress;
    int pending = 2;  // main thread only
    bool ok = true;
    std::mutex mutex;
    std::uint64_t transferred[2] = {0, 0};
    std::uint64_t total[2] = {0, 0};

    void Progress(int which, std::uint64_t moved, std::uint64_t size) {
        if (!progress) return;
        int percent;
        {
            std::lock_guard lock(mutex);
            transferred[which] = moved;
            total[which] = size;
            // Until both sizes are known the unknown one counts as nothing to move.
            const std::uint64_t all = total[0] + total[1];
            if (all == 0) return;
            percent = SERVER::ProgressPercent(transferred[0] + transferred[1], all);
        }
        if (percent >= 0) progress(std::min(percent, 100));
    }
    void Ended(bool fileOk) {
        ok = ok && fileOk;
        if (--pending == 0 && done) done(ok);
    }
};

void Fail(const UserMadeScene::TRANSFERDONE& done) {
    if (done) done(false);
}

}  // namespace

cloud::Reference UserMadeScene::GetDatabaseReference() const {
    return SERVER::rootDatabase.Child(SceneBrowser::kCounts).Child(name);
}

void UserMadeScene::Vote(std::int32_t vote) const {
    const std::string scene = name;
    ACCOUNT::WhenSettled([scene, vote] {
        const std::string user = USER::userID();
        if (user.empty()) {
            Log::Warning("Vote for " + scene + ": no player id; nothing is written");
            return;
        }
        SERVER::rootDatabase.Child(SceneBrowser::kVotes)
            .Child(scene)
            .Child(user)
            .SetValueAsync(cloud::Variant(vote));
    });
}

namespace {

std::string ReportedKey(const std::string& sceneName) {
    return "reported " + sceneName;
}

}  // namespace

bool UserMadeScene::WasReported(const std::string& sceneName) {
    return USEFUL::LoadIntValue(ReportedKey(sceneName), 0) != 0;
}

void UserMadeScene::Report(const std::string& reason, TRANSFERDONE done) const {
    const std::string scene = name;
    USEFUL::SaveValue(ReportedKey(scene), std::int32_t{1});
    // A report that never reached the server is forgotten, so the player can send it again; one
    // the server refused (sent before, or the scene is hidden already) stays remembered.
    auto unsent = [scene, done] {
        USEFUL::SaveValue(ReportedKey(scene), std::int32_t{0});
        if (done) done(false);
    };
    ACCOUNT::WhenSettled([scene, reason, done, unsent] {
        const std::string user = USER::userID();
        cloud::Reference entry = SERVER::rootDatabase.Child(SceneBrowser::kReports).Child(scene).Child(user);
        if (user.empty() || !entry.Valid()) {
            Log::Warning("Report of " + scene + ": no player id or no database; nothing is sent");
            unsent();
            return;
        }
        const nlohmann::json body = {{"reason", reason}, {"time", {{".sv", "timestamp"}}}};
        entry.SetRawJsonValueAsync(body.dump(), [scene, done, unsent](const cloud::Completion& c) {
            if (!c.ok) Log::Warning("Report of " + scene + " failed: " + c.error);
            const bool noServer = !c.ok && (c.status == 0 || c.status >= 500 || c.status == 408 ||
                                            c.status == 429);
            cloud::MainThread::Post([ok = c.ok, noServer, done, unsent] {
                if (noServer)
                    unsent();
                else if (done)
                    done(ok);
            });
        });
    });
}

void UserMadeScene::Upload(TRANSFERDONE done, TRANSFERPROGRESS progress) {
    ANALYTICS::PostEvent("SceneUploaded", USER::userID());
    const auto sceneFile = engine::DataDirectory::Resolve(name + ".txt");
    const auto icon = engine::DataDirectory::Resolve("Icon.png");
    const auto iconCopy = engine::DataDirectory::Resolve(name + ".png");
    if (!sceneFile || !icon || !iconCopy || !SceneBrowser::IsSceneName(name)) {
        Log::Warning("Upload: \"" + name + "\" is not a shared scene's name");
        Fail(done);
        return;
    }
    // The thumbnail travels as this scene's own copy: "Icon.png" is rewritten by the next
    // upload press, which may come while this upload still reads it.
    engine::Result<std::vector<std::uint8_t>> png = engine::ReadBinaryFile(*icon);
    if (!png) {
        Log::Warning("Upload " + name + ": no thumbnail: " + png.ErrorMessage());
        Fail(done);
        return;
    }
    if (engine::Status copied = engine::WriteFileAtomic(*iconCopy, png.Value()); !copied) {
        Log::Warning("Upload " + name + ": thumbnail not copied: " + copied.ErrorMessage());
        Fail(done);
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(*sceneFile, ec)) {
        Log::Warning("Upload " + name + ": the scene file is missing");
        Fail(done);
        return;
    }
    const cloud::StorageReference folder =
        SERVER::rootStorage.Child(SceneBrowser::kFiles).Child(name);
    const cloud::StorageReference data = folder.Child("Data");
    const cloud::StorageReference thumbnail = folder.Child("Icon");
    if (!folder.Valid()) {
        Log::Warning("Upload " + name + ": the storage is not open");
        Fail(done);
        return;
    }
    auto pair = std::make_shared<UploadPair>();
    pair->done = std::move(done);
    pair->progress = std::move(progress);
    SERVER::UploadFileAndReport(
        data, *sceneFile, [pair](bool ok) { pair->Ended(ok); },
        [pair](std::uint64_t moved, std::uint64_t size) { pair->Progress(0, moved, size); });
    SERVER::UploadFileAndReport(
        thumbnail, *iconCopy, [pair](bool ok) { pair->Ended(ok); },
        [pair](std::uint64_t moved, std::uint64_t size) { pair->Progress(1, moved, size); });
}

void UserMadeScene::DownloadData(TRANSFERDONE done, TRANSFERPROGRESS progress) {
    DownloadData(DOWNLOADDONE([done](DOWNLOAD outcome) {
                     if (done) done(outcome == DOWNLOAD::ARRIVED);
                 }),
                 std::move(progress));
}

void UserMadeScene::DownloadData(DOWNLOADDONE done, TRANSFERPROGRESS progress) {
    const auto sceneFile = engine::DataDirectory::Resolve(name + ".txt");
    const cloud::StorageReference data =
        SERVER::rootStorage.Child(SceneBrowser::kFiles).Child(name).Child("Data");
    if (!sceneFile || !SceneBrowser::IsSceneName(name) || !data.Valid()) {
        Log::Warning("Download: \"" + name + "\" cannot be fetched");
        if (done) done(DOWNLOAD::FAILED);
        return;
    }
    const std::filesystem::path file = *sceneFile;
    const std::string scene = name;
    SERVER::DownloadFile(
        data, file,
        [done, file, data, scene] {
            // DownloadFile renames its temporary over the target only on success and deleted
            // the old copy first, so the file is there exactly when this download arrived.
            std::error_code ec;
            if (std::filesystem::exists(file, ec)) {
                if (done) done(DOWNLOAD::ARRIVED);
                return;
            }
            // The download's own answer is not passed on; one more question tells a deleted
            // scene (404) from a network that failed, which the player can try again.
            data.GetMetadataAsync([done, scene](const cloud::StorageResult& r) {
                const bool gone = !r.ok && r.status == 404;
                if (gone) Log::Info("Download " + scene + ": the scene is no longer shared");
                cloud::MainThread::Post([done, gone] {
                    if (done) done(gone ? DOWNLOAD::GONE : DOWNLOAD::FAILED);
                });
            });
        },
        [progress](std::uint64_t moved, std::uint64_t size) {
            const int percent = SERVER::ProgressPercent(moved, size);
            if (progress && percent >= 0) progress(std::min(percent, 100));
        });
}
