// SERVER: the process-wide access to the hosted services: the database and storage roots, the
// counter increment, the file transfers with their index, and the acquisition that fills the
// world's feature registry (world/features.h) from the database.
//
// Threads: the roots are set on the main thread and read there; completion handlers on worker
// threads touch only the busy flags, the log and references captured when the operation
// started. The acquisition publishes the feature registry whole from a worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/database.h"
#include "cloud/storage.h"
#include "cloud/variant.h"
#include "engine/core/event.h"

// Orders the index writes of uploads that belong together while their transfers run at once:
// what waits on the gate runs when it opens (at once if it already has), on the thread that
// opens it. Any thread.
class UploadGate {
  public:
    void Open();
    void Then(std::function<void()> next);

  private:
    std::mutex mutex;
    bool open = false;
    std::vector<std::function<void()>> waiting;
};

// What a caller of SERVER::DownloadFile or SERVER::UploadFile may hear of the transfer, all
// optional. (Declared outside SERVER so it can be a default argument of SERVER's functions.)
struct FileTransferOptions {
    // Runs once on the main thread when the transfer has ended, whatever the outcome: `ok` when
    // the file arrived (a download) or the file and its index node were both stored (an
    // upload).
    std::function<void(bool ok)> done = nullptr;
    // Bytes moved so far and the file's size (0 while unknown); runs on a worker thread. None:
    // with debugging on, the log gets a line of each step's whole percent.
    cloud::ProgressCallback progress = nullptr;
    bool debugOverride = false;
    // Uploads only. One given `waitFor` writes its index node once that gate has opened; one
    // given `opens` opens it when it ends, stored or not. A scene's thumbnail waits for its
    // scene file this way: the server learns the scene's owner from the scene file, and the
    // index rules ask for the owner.
    std::shared_ptr<UploadGate> waitFor = nullptr;
    std::shared_ptr<UploadGate> opens = nullptr;
};

class SERVER {
  public:
    // ---- Feature acquisition (online/server_acquisition.cpp)

    // tobrackDatabase / "Settings" / "Features" / featureName.
    static cloud::Reference GetFeatureReference(const std::string& featureName);
    // One read of every feature node; on success a new registry is published whole and every
    // feature node gets OnFeatureChanged as its value listener. While no server answers the
    // read is retried quietly, with growing pauses, until one does (or Finish runs); a failure
    // the server answered logs "Error! " and its description and is not retried.
    static void AcquireFeatures();
    // Value listener of a feature node: the node's new content replaces its entry.
    static void OnFeatureChanged(const cloud::Snapshot& featureSnapshot);

    // ---- Server access (online/server.cpp)

    // The name of this game's node in the two shared databases (a setting, "ZOR 2").
    static std::string appToken();
    // The endpoint settings (online/endpoints.h): the game's database, the rest database, the
    // maker's shared database and the storage bucket.
    static std::string databaseURL();
    static std::string restDatabaseURL();
    static std::string tobrackDatabaseURL();
    static std::string storageURL();

    // Roots; invalid (every operation on them fails and is logged) until Init set them.
    static inline cloud::StorageReference rootStorage;
    static inline cloud::Reference rootDatabase;
    static inline cloud::Reference restDatabase;      // rest database / appToken
    static inline cloud::Reference tobrackDatabase;   // maker's shared database / appToken
    static inline cloud::Reference storageDirectory;  // rootDatabase / "StorageDirectory"

    static inline bool initDone = false;
    // Single flags, not counters: of two overlapping transfers the first to end clears it.
    static inline std::atomic<bool> isConnectionWorking{false};
    static inline std::atomic<bool> isDownloading{false};  // downloads and deletes
    static inline std::atomic<bool> isUploading{false};
    // Switches on the diagnostic lines of every operation; debugOverride does so for one call.
    static inline bool debug = false;

    using HASAQUIREDFEATURES = engine::Event<>;
    // Raised on the main thread each time an acquisition has published a registry.
    static inline HASAQUIREDFEATURES HasAquiredFeatures;

    // Catchers run once on the main thread when their operation has ended, whatever the
    // outcome; they check for themselves what arrived.
    using IncrementTaskCatcher = std::function<void()>;
    using DeleteTaskCatcher = std::function<void()>;
    // Bytes moved so far and the file's size (0 while unknown); runs on a worker thread.
    using ProgressReceiver = cloud::ProgressCallback;

    using TransferOptions = FileTransferOptions;

    // Opens the roots and starts the feature acquisition; a second call does nothing.
    // Failures show a toast ("SERVER init failed! ", "DATABASE init failed! ",
    // "STORAGE init failed! " with the description) and never reach the caller.
    static void Init();
    // Gives writes already on their way up to kFinishGrace to land, then takes every database
    // offline (listeners stop). Roots, flags and registry stay as they are.
    static void Finish();
    static void InitHostedDatabase();
    static void InitHostedStorage();
    // Writes a random number to restDatabase / "Settings" / "Testing" and listens to it;
    // isConnectionWorking turns true when the node is heard.
    static void TestConnection();
    static void OnTestSuccessful(const cloud::Snapshot& snapshot);

    // Adds one to the number at `counter` in one request the server applies itself, so any
    // number of players counting at once each count exactly once. The shared databases' rules
    // let a player only raise a number by one: a missing or non-number counter there is
    // refused and left unchanged. The catcher runs once the increment has ended (written,
    // refused or failed).
    static void Increment(const cloud::Reference& counter, bool debugOverride = false);
    static void Increment(const cloud::Reference& counter, IncrementTaskCatcher uploadCatcher,
                          bool debugOverride = false);

    // Deletes any file at `localFile`, then downloads the object into a temporary file that
    // replaces it only on success: a failed download leaves no file. Objects larger than
    // kMaxDownloadBytes are refused.
    static void DownloadFile(const cloud::StorageReference& ref,
                             const std::filesystem::path& localFile, TransferOptions options = {});

    // Uploads with the content type of the file's extension (".txt"; a name without one is
    // sent as "application/octet-stream") and the custom metadata "Device" and "Version"; on
    // success the file's index node (GetDatabaseReference) gets 0, and only then does `done`
    // run.
    static void UploadFile(const cloud::StorageReference& ref,
                           const std::filesystem::path& localFile, TransferOptions options = {});

    // Deletes the object; its index node is left as it is.
    static void DeleteFile(const cloud::StorageReference& ref, DeleteTaskCatcher catcher,
                           bool debugOverride = false);

    // The index node of a storage object: storageDirectory / the object's path steps.
    static cloud::Reference GetDatabaseReference(const cloud::StorageReference& ref);
    // The storage object of an index node below "StorageDirectory" (the inverse of the above).
    static cloud::StorageReference GetStorageReference(const cloud::Reference& ref);

    // The empty subscriber that keeps HasAquiredFeatures non-empty between Init and Finish.
    static void EventCatcher();

    // Whole percent of a transfer, truncated: 512 of 2048 is 25, 2047 of 2048 is 99. -1 while
    // the size is unknown.
    static int ProgressPercent(std::uint64_t transferred, std::uint64_t total);

    static constexpr std::uint64_t kMaxDownloadBytes = 16u << 20;
    static constexpr double kFinishGrace = 2.0;  // seconds
};
