// LEADERBOARD: the global ranking in the hosted database. A score is stored at
// rootDatabase / "LEADERBOARD" / section / user as the entry's value and, in the same write, as
// its priority; the rank (1 = highest priority) is N - p, p the entry's place in ascending
// priority order (ties by key) among the section's N entries.
//
// The rank comes from the server's rank extension ("count": one small answer) when the endpoint
// has it, else from a read of the whole section ordered by priority ("section"). An endpoint
// that answers the extension with 404 (a hosted service, or our server with it switched off) is
// remembered and asked by section from then on.
//
// Threads: operations are started on the main thread; completions run on worker threads and
// publish an immutable result whole (cloud::Latest), stamped with the generation of the query
// that made it. Only the latest query's result counts: hasResult() is true once the
// published result is the latest query's. A rank query waits until every submission started
// before it has been answered, so it always sees them; submissions are written one after the
// other in the order they were made.
//
// A submission that finds no server (no answer, or a server error) is kept, the latest score of
// each section and player, and sent again on the one-second clock (after 2 s, then doubling up
// to kMaxRetrySeconds) until one gets through: the score goes out once the connection is back,
// not at the next scene change. The first such failure of an outage shows the toast
// kOfflineToast, once; the outage ends with the next write that lands. When a kept score lands
// and the latest rank query is still without a result, that query is asked again, so the rank
// shown follows. A write the server refuses (a 4xx) is not repeated.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cloud/auth.h"
#include "cloud/database.h"
#include "cloud/transport.h"
#include "cloud/variant.h"

class LEADERBOARD {
  public:
    using RANKS = std::map<std::string, std::int32_t>;

    // The latest published map: section → rank (GetRankAsync) or section → stored score
    // (GetRanksAsync); empty until a query has filled it, never null. Read it after hasResult().
    static std::shared_ptr<const RANKS> ranks();
    // False from the start of a query until its result is published (or for ever, when a rank
    // query failed); false at process start.
    static bool hasResult();
    static inline bool initDone = false;
    static inline bool debug = false;  // diagnostic lines of every operation

    // Subscribes the resending of kept scores to STEPPER::SecondPassed.
    static void Init();
    // Unsubscribes it; the kept scores stay.
    static void Finish();

    // Writes {".value": value, ".priority": value} at LEADERBOARD / section / user;
    // fire-and-forget, failures go to the log.
    static void Submit(const std::string& section, const std::string& user, double value);
    // Starts a rank query; returns at once. A player not on the board leaves ranks() as it was
    // and still sets hasResult().
    static void GetRankAsync(const std::string& section, const std::string& userID);
    // Submit and GetRankAsync for the player, under USER::userID once the account has settled
    // it (ACCOUNT::WhenSettled); until then the rank query counts as started (hasResult() is
    // false).
    static void SubmitForPlayer(const std::string& section, double value);
    // Starts a read of the whole board; ranks() becomes section → the player's stored score as
    // a 32-bit integer (SaturatePriority) for every section that holds the player.
    static void GetRanksAsync(const std::string& userID);

    // "count" while the current endpoint serves the rank extension (or has not been asked
    // yet), "section" once it turned out not to.
    static std::string rankMethod();
    // How the latest rank query that got an answer was answered: "count" (the extension) or
    // "section"; empty before any. A section read after the extension turned out missing
    // counts as "section".
    static std::string lastRankMethod();

    // Where the board lives (kept scores of the board before are dropped, and the next outage
    // shows its toast again). Without a call (or with an invalid root) SERVER's rootDatabase,
    // databaseURL and ACCOUNT's credential are used. `endpointUrl` is the database URL the root
    // came from (origin, ns and credential for the extension); `transport` null means the
    // default one; `auth` is the credential the extension's request carries (null: none).
    static void SetRoot(cloud::Reference root, std::string endpointUrl,
                        std::shared_ptr<cloud::Transport> transport = nullptr,
                        std::shared_ptr<cloud::Auth> auth = nullptr);
    // Asks by section only, as if the endpoint lacked the extension (for comparisons).
    static void ForceSectionMethod(bool force);

    // A stored priority as a 32-bit integer: numbers truncated toward zero and clamped to the
    // int32 range, NaN, none and texts 0.
    static std::int32_t SaturatePriority(const cloud::Variant& priority);

    static constexpr const char* kOfflineToast = "Offline \u2013 scores will be sent later";
    static constexpr int kFirstRetrySeconds = 2;
    static constexpr int kMaxRetrySeconds = 16;
    // Submissions that found no server and wait to be sent again.
    static std::size_t unsentCount();
    // One step of the one-second clock: sends the kept scores again when their pause is over.
    static void OnSecondPassed();

    static constexpr const char* kRoot = "LEADERBOARD";
    static constexpr const char* kRankPath = "/ext/v1/rank";
    // The rank extension's request for `key` among the children of `board` on the database at
    // `endpointUrl` (the global board's sections and each scene's board alike), or nullopt when
    // either is unusable. `endpointCredential`: the endpoint carries a credential of its own, so
    // the player's token stays home.
    static std::optional<cloud::HttpRequest> RankRequest(const std::string& endpointUrl,
                                                         const cloud::Reference& board,
                                                         const std::string& key,
                                                         bool* endpointCredential);
    // The extension's answer: the board's size and the key's rank (none when it is not on the
    // board); nullopt when the body is not one (the endpoint lacks the extension).
    struct RankAnswer {
        std::int64_t count = 0;
        std::optional<std::int64_t> rank;
    };
    static std::optional<RankAnswer> ParseRankAnswer(const std::string& body);

    // Publishes `ranks` as the result of query `generation` unless a later query's result is
    // already published; the result shows in hasResult() only while it is the latest query's.
    static void Publish(std::uint64_t generation, std::shared_ptr<const RANKS> ranks);
    // Starts a query: hasResult() turns false; returns the query's generation.
    static std::uint64_t BeginQuery();
    // The rank query of GetRankAsync for a query already begun.
    static void QueryRank(std::uint64_t generation, const std::string& section,
                          const std::string& userID);
};
