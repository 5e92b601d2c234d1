// SERVER's access to the hosted database and storage: the roots, the counter increment and the
// file transfers with their index.
#include "online/server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "cloud/increment.h"
#include "cloud/main_thread.h"
#include "cloud/url.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/endpoints.h"
#include "online/pending_requests.h"
#include "online/server_internal.h"
#include "support/toast.h"

namespace {

using engine::Log;

// One client per endpoint for the whole process: a repeated database initialisation (the
// connection test) gets the same roots back, and Finish can take every one of them offline.
std::map<std::string, cloud::Database>& Databases() {
    // Keyed by the URL's exact text: two endpoints configured with the same URL share one client,
    // and Finish takes it offline once.
    static std::map<std::string, cloud::Database> databases;
    return databases;
}

// Why an endpoint is missing: the embedded server's failure, if that is the reason.
std::string MissingEndpoint(const char* name) {
    // A failure to resolve the endpoints explains the gap better than the missing setting, so it
    // comes first; otherwise the text reads like "no storageURL is configured".
    const engine::Status endpoints = Endpoints::Resolve();
    if (!endpoints) return endpoints.ErrorMessage();
    return std::string("no ") + name + " is configured";
}

engine::Result<cloud::Database> OpenDatabase(const std::string& url, const char* name) {
    if (url.empty()) return engine::Error{MissingEndpoint(name)};
    auto& databases = Databases();
    if (auto it = databases.find(url); it != databases.end()) return it->second;
    cloud::DatabaseOptions options;
    options.transport = PendingRequests::Shared();
    options.auth = ACCOUNT::Auth();
    auto db = cloud::Database::FromUrl(url, options);
    if (!db) return engine::Error{db.ErrorMessage()};
    databases.emplace(url, db.Value());
    return db;
}

// The shared node of this game in a shared database: root / appToken.
engine::Result<cloud::Reference> AppNode(const std::string& url, const char* name) {
    auto db = OpenDatabase(url, name);
    if (!db) return engine::Error{db.ErrorMessage()};
    cloud::Reference node = db.Value().Root().Child(SERVER::appToken());
    // An app token that cannot serve as a key shows up here as an invalid reference, and its error
    // is passed on instead of the node.
    if (!node.Valid()) return engine::Error{node.Error()};
    return node;
}

// Runs `step`; an error it returns, or any exception escaping it, becomes a toast with
// `prefix`, so no failure of a start-up step reaches the caller.
void Guarded(const char* prefix, const std::function<std::optional<std::string>()>& step) {
    // Stays empty when the step succeeds, which is what decides below whether a warning and a
    // toast are due.
    std::optional<std::string> error;
    try {
        error = step();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show.
        error = "unknown failure";
    }
    if (error) {
        Log::Warning(prefix + *error);
        TOAST::Show(prefix + *error);
    }
}

// Completions run on worker threads, so catchers are posted to the main thread and not called in
// place. A null catcher posts nothing.
void RunOnMainThread(std::function<void()> catcher) {
    if (catcher) cloud::MainThread::Post(std::move(catcher));
}

// Without debugging there is no receiver at all. With it, a transfer of unknown size (total 0)
// logs no line, because ProgressPercent gives -1.
SERVER::ProgressReceiver BuiltInProgress(bool methodDebug) {
    if (!methodDebug) return nullptr;
    return [](std::uint64_t transferred, std::uint64_t total) {
        const int percent = SERVER::ProgressPercent(transferred, total);
        if (percent >= 0) Log::Info("Progress " + std::to_string(percent) + "%");
    };
}

// The node is kept beside the listener id because the id can only be removed from the node it was
// added to. An id of 0 means that no listener is attached.
struct ConnectionTest {
    cloud::Reference node;
    cloud::ListenerId listener = 0;
};

ConnectionTest& TheConnectionTest() {
    static ConnectionTest test;
    return test;
}

}  // namespace

// This and the four URL getters below ask Endpoints on each call; SERVER keeps no copy of its own
// that could go stale.
std::string SERVER::appToken() {
    return Endpoints::AppToken();
}
std::string SERVER::databaseURL() {
    return Endpoints::Current().databaseURL;
}
std::string SERVER::restDatabaseURL() {
    return Endpoints::Current().restDatabaseURL;
}
std::string SERVER::tobrackDatabaseURL() {
    return Endpoints::Current().tobrackDatabaseURL;
}
std::string SERVER::storageURL() {
    return Endpoints::Current().storageURL;
}

// Runs its steps once. initDone is set whether or not they succeeded, so a second call does not
// try again; InitHostedDatabase and InitHostedStorage can be called directly for that.
void SERVER::Init() {
    if (initDone) return;
    // Both inner calls guard themselves, so a database that fails to open shows its own toast and
    // the storage is still set up afterwards.
    Guarded("SERVER init failed! ", [] {
        InitHostedDatabase();
        InitHostedStorage();
        HasAquiredFeatures.Subscribe(&EventCatcher);
        return std::optional<std::string>();
    });
    initDone = true;
}

void SERVER::InitHostedDatabase() {
    Guarded("DATABASE init failed! ", []() -> std::optional<std::string> {
        isConnectionWorking = false;
        // A failure shows as the missing endpoint's reason (MissingEndpoint).
        (void)Endpoints::Resolve();
        auto game = OpenDatabase(databaseURL(), "databaseURL");
        if (!game) return game.ErrorMessage();
        rootDatabase = game.Value().Root();
        auto rest = AppNode(restDatabaseURL(), "restDatabaseURL");
        if (!rest) return rest.ErrorMessage();
        restDatabase = rest.Value();
        auto tobrack = AppNode(tobrackDatabaseURL(), "tobrackDatabaseURL");
        if (!tobrack) return tobrack.ErrorMessage();
        tobrackDatabase = tobrack.Value();
        storageDirectory = rootDatabase.Child("StorageDirectory");
        AcquireFeatures();
        return std::nullopt;
    });
    initDone = true;
    if (debug) Log::Info("InitHostedDatabase");
}

void SERVER::InitHostedStorage() {
    if (debug) Log::Info("InitHostedStorage");
    Guarded("STORAGE init failed! ", []() -> std::optional<std::string> {
        // A failure shows as the missing endpoint's reason (MissingEndpoint).
        (void)Endpoints::Resolve();
        const std::string url = storageURL();
        if (url.empty()) return MissingEndpoint("storageURL");
        cloud::StorageOptions options;
        options.transport = PendingRequests::Shared();
        options.auth = ACCOUNT::Auth();
        options.maxDownloadBytes = kMaxDownloadBytes;
        auto storage = cloud::Storage::FromUrl(url, options);
        if (!storage) return storage.ErrorMessage();
        rootStorage = storage.Value().Root();
        return std::nullopt;
    });
}

// Starts a round trip on a node of restDatabase and returns at once; isConnectionWorking turns
// true later, in OnTestSuccessful.
void SERVER::TestConnection() {
    InitHostedDatabase();
    isConnectionWorking = false;
    ConnectionTest& test = TheConnectionTest();
    // Must come before the node is replaced below: the listener of an earlier test that was never
    // answered belongs to the old node.
    if (test.listener) test.node.RemoveValueListener(test.listener);
    test.node = restDatabase.Child("Settings").Child("Testing");
    test.node.SetValueAsync(engine::Device::RandomInt(0, 100000));
    test.listener = test.node.AddValueListener(&OnTestSuccessful);
}

// One delivery is enough and its content does not matter. The listener removes itself, and the 0
// tells the next TestConnection that there is nothing to remove.
void SERVER::OnTestSuccessful(const cloud::Snapshot& /*snapshot*/) {
    ConnectionTest& test = TheConnectionTest();
    test.node.RemoveValueListener(test.listener);
    test.listener = 0;
    isConnectionWorking = true;
}

void SERVER::Finish() {
    if (debug) Log::Info("Finish Server");
    server_internal::StopFeatureAcquisition();
    const auto grace = std::chrono::milliseconds(static_cast<int>(kFinishGrace * 1000));
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Writes still waiting for the sign-in share the grace: they go out the moment it ends.
    if (const auto auth = ACCOUNT::Auth())
        while (auth->WaitingWrites() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!PendingRequests::Shared()->WaitForWrites(deadline))
        Log::Warning("Finish Server: " + std::to_string(PendingRequests::Shared()->Unlanded()) +
                     " writes still on their way go offline unanswered");
    PendingRequests::Shared()->RecordShutdown();
    for (const auto& [url, db] : Databases()) db.GoOffline();
    HasAquiredFeatures.Unsubscribe(&EventCatcher);
}

// Does nothing when called. It is a named function so that Finish can unsubscribe the same pointer
// that Init subscribed.
void SERVER::EventCatcher() {}

// ---- Counters

void SERVER::Increment(const cloud::Reference& counter, bool debugOverride) {
    Increment(counter, nullptr, debugOverride);
}

void SERVER::Increment(const cloud::Reference& counter, IncrementTaskCatcher uploadCatcher,
                       bool debugOverride) {
    const bool methodDebug = debugOverride || debug;
    cloud::Increment(counter, [methodDebug, uploadCatcher](const cloud::Completion& c) {
        if (methodDebug)
            Log::Info(c.ok ? std::string("Increment successful!")
                           : "Increment Upload failed! " + c.error);
        RunOnMainThread(uploadCatcher);
    });
}

// ---- Downloads

void SERVER::DownloadFile(const cloud::StorageReference& ref,
                          const std::filesystem::path& localFile, TransferOptions options) {
    const bool methodDebug = options.debugOverride || debug;
    ProgressReceiver progress =
        options.progress ? std::move(options.progress) : BuiltInProgress(methodDebug);
    // The old file goes first, so a failed download never leaves a stale copy that looks new.
    std::error_code ec;
    if (std::filesystem::exists(localFile, ec) && !std::filesystem::remove(localFile, ec) && ec)
        Log::Warning("DownloadFile: cannot delete " + localFile.string() + ": " + ec.message());
    isDownloading = true;
    ref.GetFileAsync(localFile, std::move(progress),
                     [methodDebug, done = std::move(options.done)](const cloud::StorageResult& r) {
                         isDownloading = false;
                         if (methodDebug)
                             Log::Info(r.ok ? std::string("DownloadFile completed!")
                                            : "DownloadFile failed! " + r.error);
                         if (done) cloud::MainThread::Post([done, ok = r.ok] { done(ok); });
                     });
}

// ---- Uploads

void UploadGate::Open() {
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(mutex);
        open = true;
        run.swap(waiting);
    }
    for (auto& next : run) next();
}

void UploadGate::Then(std::function<void()> next) {
    {
        std::lock_guard lock(mutex);
        if (!open) {
            waiting.push_back(std::move(next));
            return;
        }
    }
    next();
}

void SERVER::UploadFile(const cloud::StorageReference& ref, const std::filesystem::path& localFile,
                        TransferOptions options) {
    const bool methodDebug = options.debugOverride || debug;
    ProgressReceiver progress =
        options.progress ? std::move(options.progress) : BuiltInProgress(methodDebug);
    isUploading = true;
    // The extension of the file name alone: dots in the folders do not count.
    const std::string contentType = localFile.filename().extension().string();
    const std::map<std::string, std::string> custom{
        {"Device", engine::Device::DeviceName()},
        {"Version", engine::Device::ApplicationVersion()}};
    // Taken now, on the caller's thread: the completion must not read the roots.
    const cloud::Reference index = GetDatabaseReference(ref);
    // From the call until the index entry is answered the upload counts as on its way, so the
    // shutdown's grace covers the gaps between its steps too.
    // Exactly one report ends an upload, so the token is let go exactly once.
    auto inFlight = std::make_shared<std::shared_ptr<void>>(PendingRequests::Shared()->Hold());
    auto report = [done = std::move(options.done), opens = options.opens, inFlight](bool ok) {
        if (done) cloud::MainThread::Post([done, ok] { done(ok); });
        if (opens) opens->Open();
        inFlight->reset();
    };
    // The catcher waits for the index entry, so whoever it tells finds the file listed.
    auto writeIndex = [methodDebug, report, index] {
        index.SetValueAsync(cloud::Variant(0), [methodDebug, report](const cloud::Completion& c) {
            if (!c.ok && methodDebug) Log::Info("UploadFile index failed! " + c.error);
            report(c.ok);
        });
    };
    ref.PutFileAsync(localFile, contentType, custom, std::move(progress),
                     [methodDebug, report, writeIndex,
                      waitFor = options.waitFor](const cloud::StorageResult& r) {
                         isUploading = false;
                         if (!r.ok) {
                             if (methodDebug) Log::Info("UploadFile failed! " + r.error);
                             report(false);
                             return;
                         }
                         if (methodDebug) Log::Info("UploadFile completed!");
                         if (waitFor)
                             waitFor->Then(writeIndex);
                         else
                             writeIndex();
                     });
}

// ---- Deletes

void SERVER::DeleteFile(const cloud::StorageReference& ref, DeleteTaskCatcher catcher,
                        bool debugOverride) {
    const bool methodDebug = debugOverride || debug;
    isDownloading = true;
    ref.DeleteAsync([methodDebug, catcher](const cloud::StorageResult& r) {
        isDownloading = false;
        if (methodDebug)
            Log::Info(r.ok ? std::string("DeleteFile completed!")
                           : "DeleteFile failed! " + r.error);
        RunOnMainThread(catcher);
    });
}

// ---- The file index

cloud::Reference SERVER::GetDatabaseReference(const cloud::StorageReference& ref) {
    // Maps a stored file to its index node: pieces scenes, abc, Data become StorageDirectory /
    // scenes / abc / Data.
    std::string path = ref.FullPath();
    const std::string directoryText = storageDirectory.ToString();
    auto eraseAll = [](std::string& text, const std::string& what) {
        // An empty search text is found at every position and erases nothing, so the loop below
        // would never end.
        if (what.empty()) return;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
            text.erase(at, what.size());
    };
    eraseAll(path, directoryText);
    cloud::Reference node = storageDirectory;
    for (std::string piece : cloud::SplitPath(path)) {
        // Piece by piece, so removing the word never joins two steps into one.
        eraseAll(piece, "StorageDirectory");
        // A piece that was exactly the removed word is now empty and adds no step, so the index
        // root is not repeated inside itself.
        if (!piece.empty()) node = node.Child(piece);
    }
    Log::Info("GetDatabaseReference: " + node.ToString());
    return node;
}

// The inverse of GetDatabaseReference: everything up to and including the first piece equal to
// StorageDirectory is dropped and the rest is followed from rootStorage. app / StorageDirectory /
// scenes / abc gives scenes / abc.
cloud::StorageReference SERVER::GetStorageReference(const cloud::Reference& ref) {
    Log::Info("GetStorageReference: " + ref.ToString());
    const std::vector<std::string> pieces = cloud::SplitPath(ref.Path());
    auto below = std::find(pieces.begin(), pieces.end(), "StorageDirectory");
    if (below == pieces.end()) {
        Log::Warning("GetStorageReference: " + ref.Path() + " is not below StorageDirectory");
        // A default-constructed reference, not the storage root, so a path outside the index does
        // not turn into the whole storage.
        return {};
    }
    cloud::StorageReference object = rootStorage;
    // When StorageDirectory is the last piece the loop does not run and the result is rootStorage
    // itself.
    for (auto it = below + 1; it != pieces.end(); ++it) object = object.Child(*it);
    Log::Info("GetStorageReference: " + object.FullPath());
    return object;
}

int SERVER::ProgressPercent(std::uint64_t transferred, std::uint64_t total) {
    // Avoids dividing by zero; -1 lies outside the normal range and tells callers that there is no
    // percentage.
    if (total == 0) return -1;
    // Both as 32-bit floats, as the progress lines have always been computed; truncated.
    const float share = static_cast<float>(transferred) / static_cast<float>(total);
    // Cut off, not rounded: 1 of 3 gives 33, and 999 of 1000 still gives 99. Nothing is clamped,
    // so 3 of 2 would give 150.
    return static_cast<int>(share * 100.0f);
}
