// Scene sharing over the hosted services: upload of the scene file and its thumbnail, download
// of the scene file, the player's vote and report, and the node the votes are counted in.
#include "online/online_scene_sharing.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "cloud/main_thread.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/analytics.h"
#include "online/scene_browser.h"
#include "online/server.h"
#include "online/user.h"

namespace {

using engine::Log;

// Both uploads of one scene: the outcome is known once both catchers ran (main thread), the
// progress sums the two files' bytes (worker threads).
struct UploadPair {
    SceneSharing::TRANSFERDONE done;
    SceneSharing::TRANSFERPROGRESS progress;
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

void Fail(const SceneSharing::TRANSFERDONE& done) {
    if (done) done(false);
}

}  // namespace

cloud::Reference OnlineSceneSharing::CountsReference(const std::string& sceneName) {
    return SERVER::rootDatabase.Child(SceneBrowser::kCounts).Child(sceneName);
}

void OnlineSceneSharing::Vote(const std::string& sceneName, std::int32_t vote) {
    const std::string scene = sceneName;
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

void OnlineSceneSharing::Report(const std::string& scene, const std::string& reason,
                                REPORTDONE done) {
    ACCOUNT::WhenSettled([scene, reason, done] {
        const std::string user = USER::userID();
        cloud::Reference entry =
            SERVER::rootDatabase.Child(SceneBrowser::kReports).Child(scene).Child(user);
        if (user.empty() || !entry.Valid()) {
            Log::Warning("Report of " + scene + ": no player id or no database; nothing is sent");
            if (done) done(false, false);
            return;
        }
        const nlohmann::json body = {{"reason", reason}, {"time", {{".sv", "timestamp"}}}};
        entry.SetRawJsonValueAsync(body.dump(), [scene, done](const cloud::Completion& c) {
            if (!c.ok) Log::Warning("Report of " + scene + " failed: " + c.error);
            // No answer, or one that says nothing of the report (a busy or failing server): it
            // never reached a server that decided on it.
            const bool reached =
                c.ok || !(c.status == 0 || c.status >= 500 || c.status == 408 || c.status == 429);
            cloud::MainThread::Post([ok = c.ok, reached, done] {
                if (done) done(ok, reached);
            });
        });
    });
}

void OnlineSceneSharing::Upload(const std::string& name, TRANSFERDONE done,
                                TRANSFERPROGRESS progress) {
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
    // Each file reports as its own share of the pair. Both travel at once; the thumbnail's
    // index entry waits for the scene file, which makes the player the scene's owner.
    auto sceneFileEnded = std::make_shared<UploadGate>();
    for (int which = 0; which < 2; ++which) {
        SERVER::TransferOptions options;
        (which == 0 ? options.opens : options.waitFor) = sceneFileEnded;
        options.done = [pair](bool ok) { pair->Ended(ok); };
        options.progress = [pair, which](std::uint64_t moved, std::uint64_t size) {
            pair->Progress(which, moved, size);
        };
        SERVER::UploadFile(which == 0 ? data : thumbnail, which == 0 ? *sceneFile : *iconCopy,
                           std::move(options));
    }
}

void OnlineSceneSharing::DownloadData(const std::string& name, DOWNLOADDONE done,
                                      TRANSFERPROGRESS progress) {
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
    SERVER::TransferOptions options;
    options.done = [done, file, data, scene](bool /*ok*/) {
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
    };
    options.progress = [progress](std::uint64_t moved, std::uint64_t size) {
        const int percent = SERVER::ProgressPercent(moved, size);
        if (progress && percent >= 0) progress(std::min(percent, 100));
    };
    SERVER::DownloadFile(data, file, std::move(options));
}
