// SceneBrowser: the list of shared scenes. The records live in the game's database under
// "scene" / name (Downloads, Likes, Dislikes, uploadTime, kept by smashwick-server), the files
// in the storage under "scenes" / name / "Data" and "Icon". The list is read a page at a time in
// the order of one of the counters, highest first: a page is one query for the last eight
// records up to the page's cursor (the server answers it from its index, reading only those
// records), seven to show and an eighth that tells a page follows and is where it starts. The
// cursors of the pages read so far are kept, so going back asks for a page it knows the start
// of; the browser has the page after the one shown read ahead, so it shows at once when the
// player asks for it.
//
// Threads: a page is asked for on the main thread and its query completes on a worker thread.
// Its result (the rows, or the failure) is published whole, stamped with the request's
// generation; only the latest request counts, so a superseded page's records never reach the
// list. isReady() turns true only once the latest request's page is published, and the rows a
// caller gets from GetScenes() / GetScene() then stay whole and unchanged until the next request.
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

    // Rows on a page.
    static constexpr int kPageRows = 7;

    // Starts reading the first page of the filter's order afresh (the cursors and pages read
    // before are dropped) and returns at once. isReady() and queryFailed() turn false now; the
    // list empties. UNDEFINED (or any other value) logs "Error!" and starts nothing.
    static void GetScenesAsync(FILTER filter);
    // Asks for page `page` (0 first) of the latest order: shown at once when it was read ahead,
    // else read now. A page is reachable when it is 0 or the page before it was read and said
    // one follows; for any other page this publishes a failure.
    static void GetPageAsync(std::int32_t page);
    // Reads the page after the latest one ahead, once that one is in and says one follows, so
    // the player's next press shows it at once. Nothing when it is read or on its way.
    static void ReadAhead();

    // True once the latest query's records are in the list. Stays false after a failed query.
    static bool isReady();
    // True when the latest query failed (no answer, a refused read): isReady() stays false
    // until the next query. The browser keeps its rows, says so and asks again at its next
    // sort or panel switch.
    static bool queryFailed();

    // The rows of the latest page, ascending by the ordering key as the database delivered them
    // (records without the key first, ties by name); empty while a page loads.
    static std::shared_ptr<const SCENES> GetScenes();
    // The page asked for last, and whether another follows it (false until it is in).
    static std::int32_t currentPage();
    static bool hasMore();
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

    static constexpr const char* kRecords = "scene";    // read by the query
    static constexpr const char* kCounts = "Scenes";    // likes and dislikes, kept by the server
    static constexpr const char* kVotes = "Votes";      // each player's vote: name / uid = ±1
    static constexpr const char* kReports = "Reports";  // each player's report: name / uid
    static constexpr const char* kFiles = "scenes";     // storage folder

    // Publication, exposed for tests: a request's generation and its page.
    struct Result {
        std::uint64_t generation = 0;
        bool failed = false;
        std::shared_ptr<const SCENES> scenes;
        std::int32_t page = 0;
        bool more = false;  // a page follows
    };
    // A new generation for `filter`'s page `page`, as a request starts one.
    static std::uint64_t BeginQuery(FILTER filter, std::int32_t page = 0);
    static void Publish(Result result);
};
