// SceneSharing: how a player's scene is shared with everyone else's and fetched back, and how a
// vote on one is cast. The world declares it so UserMadeScene and the screens can share scenes
// without knowing the services; the online library implements it (online/online_scene_sharing.h)
// and the program installs that at start. With none installed every transfer fails at once.
//
// Threads: installed and called on the main thread; `done` runs on the main thread, `progress`
// on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SceneSharing {
  public:
    // Runs once on the main thread when a transfer has ended; `ok` when everything arrived.
    using TRANSFERDONE = std::function<void(bool ok)>;
    // Whole percent of the transfer so far (0 to 100); runs on a worker thread.
    using TRANSFERPROGRESS = std::function<void(int percent)>;
    // How a download ended: the file arrived; the storage answered that there is no such scene
    // (its owner deleted it); or it failed otherwise (no answer, a refusal, a full disk).
    enum class DOWNLOAD { ARRIVED, GONE, FAILED };
    using DOWNLOADDONE = std::function<void(DOWNLOAD outcome)>;

    virtual ~SceneSharing() = default;

    // Shares the scene `sceneName` (its file and thumbnail in the data directory).
    virtual void Upload(const std::string& sceneName, TRANSFERDONE done,
                        TRANSFERPROGRESS progress) = 0;
    // Fetches the shared scene's file into the data directory.
    virtual void DownloadData(const std::string& sceneName, DOWNLOADDONE done,
                              TRANSFERPROGRESS progress) = 0;
    // The player's vote on a shared scene, 1 (like) or -1 (dislike).
    virtual void Vote(const std::string& sceneName, std::int32_t vote) = 0;
    // How a report ended: `ok` when the server took it; `reached` false when it reached no
    // server that decided on it (no answer, a busy or failing one), so it may be sent again.
    using REPORTDONE = std::function<void(bool ok, bool reached)>;
    // Reports the shared scene for `reason`. A sharing without reports answers at once that
    // nothing was sent.
    virtual void Report(const std::string& sceneName, const std::string& reason, REPORTDONE done) {
        (void)sceneName;
        (void)reason;
        if (done) done(false, false);
    }

    // The sharing in use, or nullptr before one was installed. Installing nullptr takes it away.
    static void Install(std::shared_ptr<SceneSharing> sharing);
    static SceneSharing* Installed();
};
