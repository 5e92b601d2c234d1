// SceneBrowser: the list of shared scenes. The records live in the game's database under
// "scene" / name (Downloads, Likes, Dislikes, uploadTime, kept by smashwick-server), the files
// in the storage under "scenes" / name / "Data" and "Icon". A query reads every record ordered
// by one of the counters; the browser pages through the result on the device.
//
// Threads: a query is started on the main thread and completes on a worker thread. Its result
// (the list, or the failure) is published whole, stamped with the query's generation; only the
// latest query's result counts, so a superseded query's records never reach the list. isReady()
// turns true only once the latest query's list is published, and the list a caller gets from
// GetScenes() / GetScene() then stays whole and unchanged until the next query starts.
//
// Record names are outside input. Only names shaped like the ones the editor makes (a random
// identifier: 8-4-4-4-12 lower-case hexadecimal digits) are listed; any other record is logged
// and left out, so a record named "SelfMadeScene" or "Icon" can never have its download written
// over the player's own files.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/database.h"
#include "cloud/storage.h"
#include "world/user_made_scene.h"

class SceneBrowser {
  public:
    enum class FILTER : std::int32_t {
        UNDEFINED = 0,
        LIKES = 1,
        DISLIKES = 2,
        DOWNLOADS = 3,
        TIME = 4
    };
    using SCENES = std::vector<std::shared_ptr<UserMadeScene>>;

    // "scenes" under SERVER::rootStorage: entries build their file paths from it
    // (sceneStorageReference.Child(name).Child("Data") / "Icon"). Invalid until Init ran with an
    // initialised SERVER.
    static inline cloud::StorageReference sceneStorageReference;
    static inline bool debug = false;

    // (Re)builds the two references from SERVER's roots; any number of calls. A root that is
    // not there yet is logged and the reference keeps its previous value.
    static void Init();

    // Starts a read of every "scene" record ordered by the filter's key and returns at once.
    // isReady() and queryFailed() turn false now; the list empties. UNDEFINED (or any other
    // value) logs "Error!" and starts nothing.
    static void GetScenesAsync(FILTER filter);

    // True once the latest query's records are in the list. Stays false after a failed query.
    static bool isReady();
    // True when the latest query failed (no answer, a refused read): isReady() stays false
    // until the next query. The browser keeps its rows, says so and asks again at its next
    // sort or panel switch.
    static bool queryFailed();

    // The records of the latest finished query, ascending by the ordering key as the database
    // delivered them (records without the key first, ties by name); empty while a query runs.
    static std::shared_ptr<const SCENES> GetScenes();
    // The entry at position count - 1 - index: index 0 has the highest value of the ordering
    // key. nullptr outside the list (and while no list is ready).
    static std::shared_ptr<UserMadeScene> GetScene(std::int32_t index);
    // The filter of the latest query started (UNDEFINED before the first).
    static FILTER currentFilter();

    // "Likes", "Dislikes", "Downloads", "uploadTime"; "" for UNDEFINED and unknown values.
    static const char* OrderingKey(FILTER filter);
    // "LIKES", "DISLIKES", "DOWNLOADS", "TIME", "UNDEFINED" (the sort button's label).
    static const char* FilterName(FILTER filter);

    // Whether `name` has the shape of a generated scene name: 36 characters, lower-case
    // hexadecimal digits in groups of 8, 4, 4, 4 and 12 separated by "-".
    static bool IsSceneName(std::string_view name);
    // A new scene name: a random identifier in that shape.
    static std::string NewSceneName();

    // Where the query reads. Without a call (or with an invalid reference) Init's
    // rootDatabase / "scene" is used. For tests and the benchmark.
    static void SetDatabaseReference(cloud::Reference sceneRecords);

    static constexpr const char* kRecords = "scene";  // read by the query
    static constexpr const char* kCounts = "Scenes";  // likes and dislikes, kept by the server
    static constexpr const char* kVotes = "Votes";    // each player's vote: name / uid = ±1
    static constexpr const char* kReports = "Reports";  // each player's report: name / uid
    static constexpr const char* kFiles = "scenes";   // storage folder

    // Publication, exposed for tests: a query's generation and its result.
    struct Result {
        std::uint64_t generation = 0;
        bool failed = false;
        std::shared_ptr<const SCENES> scenes;
    };
    static std::uint64_t BeginQuery(FILTER filter);
    static void Publish(Result result);
};
