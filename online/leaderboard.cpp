#include "online/leaderboard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "cloud/auth.h"
#include "cloud/latest.h"
#include "cloud/main_thread.h"
#include "cloud/url.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/server.h"
#include "online/stepper.h"
#include "online/user.h"
#include "support/toast.h"

namespace {

// Opens once; functions queued before then run when it opens, those queued after run at once.
// A rank query waits on the gate of the latest submission, and each submission on the one
// before it, so the board sees writes in order and a query never overtakes one.
class Gate {
  public:
    void Then(std::function<void()> fn) {
        {
            // Testing and queuing under one lock means a function is either in the list that Open
            // takes or sees the gate open; none is lost in between.
            std::lock_guard lock(mutex);
            if (!open) {
                waiting.push_back(std::move(fn));
                return;
            }
        }
        // Runs outside the lock, so `fn` may use this gate again without a deadlock.
        fn();
    }
    void Open() {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard lock(mutex);
            open = true;
            run.swap(waiting);
        }
        // The functions run on the thread that opens the gate, in the order they were queued. The
        // list was swapped out, so a second Open would run nothing twice.
        for (auto& fn : run) fn();
    }

  private:
    std::mutex mutex;
    bool open = false;
    std::vector<std::function<void()>> waiting;
};

struct Target {
    cloud::Reference root;
    std::string endpointUrl;
    std::shared_ptr<cloud::Transport> transport;
    std::shared_ptr<cloud::Auth> auth;
};

std::mutex targetMutex;
Target overrideTarget;
// Guarded by methodMutex, not by targetMutex above.
bool forceSection = false;

// Endpoints (origin and namespace) that turned out to lack the rank extension. Workers read
// and write them; the worker pool ends before these are destroyed (at quit, or at exit).
std::mutex methodMutex;
// Keyed by EndpointKey. Entries are only ever set to true and stay until the process ends, so an
// endpoint is not probed again once found lacking.
std::map<std::string, bool> sectionOnly;

// How the latest answered rank query was answered: 0 none yet, 1 by count, 2 by section.
std::atomic<int> answeredBy{0};

// Touched only by the thread that starts operations (the main thread).
std::shared_ptr<Gate> lastSubmission;

// Scores whose write found no server, by section and player, with the number of the submission
// that made them; a later submission of the same entry replaces the score. Main thread only,
// like everything below up to the generations.
struct Unsent {
    double value = 0;
    std::uint64_t submission = 0;
};
std::map<std::pair<std::string, std::string>, Unsent> unsent;
std::uint64_t submissions = 0;
bool offlineToastShown = false;
int retryDelay = LEADERBOARD::kFirstRetrySeconds;
int secondsToRetry = 0;
// The latest rank query, asked again when a kept score lands while it has no result.
struct RankQuery {
    std::uint64_t generation = 0;
    std::string section, user;
};
RankQuery lastRankQuery;

// Written by the queries' completions on the workers, like the endpoint memory above.
cloud::Latest<std::shared_ptr<const LEADERBOARD::RANKS>> published{
    std::make_shared<const LEADERBOARD::RANKS>()};

Target CurrentTarget() {
    std::lock_guard lock(targetMutex);
    if (overrideTarget.root.Valid()) return overrideTarget;
    return {SERVER::rootDatabase, SERVER::databaseURL(), cloud::DefaultTransport(),
            ACCOUNT::Auth()};
}

// Leaves out everything but origin and namespace, so a changed "auth" value still finds the same
// entry. A URL that does not parse serves as its own key.
std::string EndpointKey(const Target& t) {
    auto url = cloud::ParseUrl(t.endpointUrl);
    if (!url) return t.endpointUrl;
    return url.Value().Origin() + "?ns=" + url.Value().QueryValue("ns");
}

bool UsesSection(const Target& t) {
    std::lock_guard lock(methodMutex);
    if (forceSection) return true;
    auto it = sectionOnly.find(EndpointKey(t));
    return it != sectionOnly.end() && it->second;
}

void RememberSectionOnly(const Target& t) {
    std::lock_guard lock(methodMutex);
    sectionOnly[EndpointKey(t)] = true;
}

void Debug(const std::string& line) {
    if (LEADERBOARD::debug) engine::Log::Info("LEADERBOARD: " + line);
}

// No answer, or one that says the server cannot take it now: worth sending again later. A
// refusal of the write itself would only be refused again.
bool FoundNoServer(const cloud::Completion& c) {
    return c.status == 0 || c.status >= 500 || c.status == 408 || c.status == 429;
}

void SendUnsent();

// The outcome of submission `number`, on the main thread.
void OnWritten(const std::string& section, const std::string& user, double value,
               std::uint64_t number, const cloud::Completion& c) {
    const auto key = std::make_pair(section, user);
    auto kept = unsent.find(key);
    if (c.ok) {
        const bool wasKept = kept != unsent.end();
        // A later submission of the entry landed after this one, so the board holds it.
        if (wasKept && kept->second.submission <= number) unsent.erase(kept);
        offlineToastShown = false;
        retryDelay = LEADERBOARD::kFirstRetrySeconds;
        // The server is back: whatever else waits goes now, not at the next pause's end.
        if (!unsent.empty()) SendUnsent();
        // The rank asked for with the score failed while the server was away; ask again now
        // that the score is on the board.
        const RankQuery q = lastRankQuery;
        if (wasKept && q.generation != 0 && !LEADERBOARD::hasResult() && q.section == section &&
            q.user == user)
            LEADERBOARD::QueryRank(q.generation, q.section, q.user);
        return;
    }
    if (!FoundNoServer(c)) {
        engine::Log::Warning("LEADERBOARD: the score for " + section + " was refused (" + c.error +
                             "); it is not sent again");
        return;
    }
    if (kept == unsent.end() || kept->second.submission < number) {
        if (kept == unsent.end()) secondsToRetry = retryDelay;
        unsent[key] = {value, number};
    }
    if (!offlineToastShown) {
        offlineToastShown = true;
        TOAST::Show(LEADERBOARD::kOfflineToast);
    }
}

void SendUnsent() {
    const auto waiting = unsent;
    for (const auto& [key, score] : waiting)
        LEADERBOARD::Submit(key.first, key.second, score.value);
}

// Publishes section → rank, or keeps the previous map when the player is absent.
void PublishRank(std::uint64_t generation, const std::string& section,
                 std::optional<std::int64_t> rank) {
    // The old map is published again under the new generation, so hasResult() turns true although
    // no rank was found.
    if (!rank) {
        LEADERBOARD::Publish(generation, LEADERBOARD::ranks());
        return;
    }
    // The new map holds this one section only; ranks of other sections from an earlier result are
    // not carried over.
    auto map = std::make_shared<LEADERBOARD::RANKS>();
    (*map)[section] = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*rank, 1, std::numeric_limits<std::int32_t>::max()));
    LEADERBOARD::Publish(generation, std::move(map));
}

void RankBySection(const Target& t, std::uint64_t generation, const std::string& section,
                   const std::string& userID) {
    // Scores are stored as priorities and come back in ascending order, so the best entry is last.
    // With 3 entries, the one at position 2 gets rank 3 - 2 = 1 and the one at position 0 gets
    // rank 3. Equal scores still get different ranks.
    t.root.Child(LEADERBOARD::kRoot)
        .Child(section)
        .OrderByPriority()
        .GetValueAsync([generation, section, userID](const cloud::Completion& c) {
            // Nothing is published on failure: ranks() keeps the earlier map and hasResult() stays
            // false for this query.
            if (!c.ok) {
                engine::Log::Error("GetRankAsync Failed!: " + c.error);
                return;
            }
            const auto n = static_cast<std::int64_t>(c.snapshot.ChildrenCount());
            std::optional<std::int64_t> rank;
            std::int64_t p = 0;
            for (const auto& child : c.snapshot.Children()) {
                if (child.Key() == userID) rank = n - p;
                ++p;
            }
            Debug("rank of " + userID + " in " + section + " by section: " +
                  (rank ? std::to_string(*rank) : "absent") + " of " + std::to_string(n));
            answeredBy.store(2);
            PublishRank(generation, section, rank);
        });
}

void RankByCount(const Target& t, std::uint64_t generation, const std::string& section,
                 const std::string& userID) {
    cloud::Reference board = t.root.Child(LEADERBOARD::kRoot).Child(section);
    bool endpointCredential = false;
    auto request = LEADERBOARD::RankRequest(t.endpointUrl, board, userID, &endpointCredential);
    if (!request) {
        engine::Log::Error("GetRankAsync Failed!: no usable endpoint or board for " + section);
        return;
    }
    auto transport = t.transport ? t.transport : cloud::DefaultTransport();
    // The extension belongs to the database: the player's token goes with it, unless the
    // endpoint carries a credential of its own.
    const auto credential = endpointCredential ? nullptr : t.auth;
    cloud::SendWithAuth(
        credential, transport, std::move(*request), cloud::AuthPlacement::QUERY, true,
        [t, generation, section, userID](cloud::HttpResponse r) {
            if (r.error.empty() && r.status == 200) {
                if (auto answer = LEADERBOARD::ParseRankAnswer(r.body)) {
                    Debug("rank of " + userID + " in " + section + " by count: " +
                          (answer->rank ? std::to_string(*answer->rank) : "absent"));
                    answeredBy.store(1);
                    PublishRank(generation, section, answer->rank);
                    return;
                }
            }
            const bool lacksExtension = r.error.empty() && (r.status == 200 || r.status == 404 ||
                                                            r.status == 405 || r.status == 501);
            if (!lacksExtension) {
                engine::Log::Error("GetRankAsync Failed!: " + r.Describe());
                return;
            }
            Debug("the endpoint has no rank extension (" + r.Describe() + "); reading sections");
            RememberSectionOnly(t);
            RankBySection(t, generation, section, userID);
        });
}

}  // namespace

std::shared_ptr<const LEADERBOARD::RANKS> LEADERBOARD::ranks() {
    return published.Current()->value;
}

bool LEADERBOARD::hasResult() {
    return published.Answer() != nullptr;
}

void LEADERBOARD::Init() {
    if (STEPPER::SecondPassed.CountOf(&OnSecondPassed) == 0)
        STEPPER::SecondPassed.Subscribe(&OnSecondPassed);
    initDone = true;
}

void LEADERBOARD::Finish() {
    STEPPER::SecondPassed.Unsubscribe(&OnSecondPassed);
}

std::size_t LEADERBOARD::unsentCount() {
    return unsent.size();
}

void LEADERBOARD::OnSecondPassed() {
    if (unsent.empty() || --secondsToRetry > 0) return;
    Debug("sending " + std::to_string(unsent.size()) + " kept scores again");
    SendUnsent();
    retryDelay = std::min(retryDelay * 2, kMaxRetrySeconds);
    secondsToRetry = retryDelay;
}

std::uint64_t LEADERBOARD::BeginQuery() {
    return published.Begin();
}

void LEADERBOARD::Publish(std::uint64_t generation, std::shared_ptr<const RANKS> map) {
    published.Publish(generation, std::move(map));
}

void LEADERBOARD::Submit(const std::string& section, const std::string& user, double value) {
    Target t = CurrentTarget();
    cloud::Reference entry = t.root.Child(kRoot).Child(section).Child(user);
    auto before = lastSubmission;
    auto done = std::make_shared<Gate>();
    lastSubmission = done;
    const std::uint64_t number = ++submissions;
    // Without a database (its start failed) there is no server to wait for: the write fails
    // at once, as ever, and nothing is kept or shown.
    const bool board = entry.Valid();
    auto write = [entry, value, done, section, user, number, board] {
        Debug("submit " + std::to_string(value) + " to " + section + " for " + user);
        entry.SetValueAndPriorityAsync(
            cloud::Variant(value), cloud::Variant(value),
            [done, section, user, value, number, board](const cloud::Completion& c) {
                if (board)
                    cloud::MainThread::Post([section, user, value, number, c] {
                        OnWritten(section, user, value, number, c);
                    });
                done->Open();
            });
    };
    if (before)
        before->Then(std::move(write));
    else
        write();
}

void LEADERBOARD::GetRankAsync(const std::string& section, const std::string& userID) {
    QueryRank(BeginQuery(), section, userID);
}

void LEADERBOARD::SubmitForPlayer(const std::string& section, double value) {
    const std::uint64_t generation = BeginQuery();
    ACCOUNT::WhenSettled([section, value, generation] {
        const std::string user = USER::userID();
        if (user.empty()) {
            engine::Log::Warning("LEADERBOARD: no player id; the score is not submitted");
            Publish(generation, ranks());
            return;
        }
        Submit(section, user, value);
        QueryRank(generation, section, user);
    });
}

void LEADERBOARD::QueryRank(std::uint64_t generation, const std::string& section,
                            const std::string& userID) {
    lastRankQuery = {generation, section, userID};
    Target t = CurrentTarget();
    auto query = [t, generation, section, userID] {
        if (UsesSection(t))
            RankBySection(t, generation, section, userID);
        else
            RankByCount(t, generation, section, userID);
    };
    if (lastSubmission)
        lastSubmission->Then(std::move(query));
    else
        query();
}

// Fetches all sections in one read and takes the priority stored with the player's entry in each.
void LEADERBOARD::GetRanksAsync(const std::string& userID) {
    const std::uint64_t generation = BeginQuery();
    Target t = CurrentTarget();
    auto query = [t, generation, userID] {
        t.root.Child(kRoot).GetValueAsync([generation, userID](const cloud::Completion& c) {
            if (!c.ok) {
                engine::Log::Error("GetRanksAsync failed! " + c.error);
                // Unlike a failed GetRankAsync, this republishes the earlier map, so hasResult()
                // turns true.
                Publish(generation, ranks());
                return;
            }
            auto map = std::make_shared<RANKS>();
            for (const auto& section : c.snapshot.Children()) {
                cloud::Snapshot entry = section.Child(userID);
                // Sections without an entry for the player are left out of the map rather than set
                // to 0.
                if (entry.Exists()) (*map)[section.Key()] = SaturatePriority(entry.Priority());
            }
            Publish(generation, std::move(map));
        });
    };
    if (lastSubmission)
        lastSubmission->Then(std::move(query));
    else
        query();
}

std::string LEADERBOARD::rankMethod() {
    // The method the next query would use; lastRankMethod tells which one last gave an answer.
    return UsesSection(CurrentTarget()) ? "section" : "count";
}

std::string LEADERBOARD::lastRankMethod() {
    switch (answeredBy.load()) {
        case 1:
            return "count";
        case 2:
            return "section";
        default:
            return "";
    }
}

void LEADERBOARD::SetRoot(cloud::Reference root, std::string endpointUrl,
                          std::shared_ptr<cloud::Transport> transport,
                          std::shared_ptr<cloud::Auth> auth) {
    {
        std::lock_guard lock(targetMutex);
        overrideTarget = {std::move(root), std::move(endpointUrl), std::move(transport),
                          std::move(auth)};
    }
    unsent.clear();
    offlineToastShown = false;
    retryDelay = kFirstRetrySeconds;
    lastRankQuery = {};
}

void LEADERBOARD::ForceSectionMethod(bool force) {
    std::lock_guard lock(methodMutex);
    // Passing false lifts the force only; endpoints remembered as lacking the extension still use
    // sections.
    forceSection = force;
}

// Converts to 32 bits without wrapping: 1234.9 becomes 1234, -1.9 becomes -1 and 3000000000
// becomes 2147483647. A priority that is not a number gives 0.
std::int32_t LEADERBOARD::SaturatePriority(const cloud::Variant& priority) {
    if (priority.IsInt())
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(priority.AsInt(), std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
    if (!priority.IsDouble()) return 0;
    const double d = std::trunc(priority.AsDouble());
    // NaN fails both range tests below and would reach the cast, whose result is undefined for it.
    if (std::isnan(d)) return 0;
    // The limits are tested before the cast, because converting a double outside the target range
    // is undefined behaviour.
    if (d <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (d >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(d);
}

std::optional<cloud::HttpRequest> LEADERBOARD::RankRequest(const std::string& endpointUrl,
                                                           const cloud::Reference& board,
                                                           const std::string& key,
                                                           bool* endpointCredential) {
    auto url = cloud::ParseUrl(endpointUrl);
    if (!url || !board.Valid()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> params;
    const std::string ns = url.Value().QueryValue("ns");
    const std::string auth = url.Value().QueryValue("auth");
    if (!ns.empty()) params.emplace_back("ns", ns);
    if (!auth.empty()) params.emplace_back("auth", auth);
    params.emplace_back("path", board.Path());
    params.emplace_back("key", key);
    cloud::HttpRequest request;
    request.url = url.Value().Origin() + kRankPath + "?" + cloud::BuildQuery(params);
    request.maxBodyBytes = 64u << 10;
    if (endpointCredential) *endpointCredential = !auth.empty();
    return request;
}

std::optional<LEADERBOARD::RankAnswer> LEADERBOARD::ParseRankAnswer(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("count") || !j["count"].is_number_integer()) return {};
    RankAnswer answer{j["count"].get<std::int64_t>(), std::nullopt};
    const auto& rank = j.contains("rank") ? j["rank"] : nlohmann::json();
    if (rank.is_null()) return answer;
    if (!rank.is_number_integer()) return {};
    const auto r = rank.get<std::int64_t>();
    if (r < 1 || r > answer.count) return {};
    answer.rank = r;
    return answer;
}
