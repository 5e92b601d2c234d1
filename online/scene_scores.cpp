/*
 * Runs the scene boards as one chain of asynchronous steps: Submit's write leads to Query, which
 * reads the scene's best and hands a half-filled Standing to Rank, which adds the count and the
 * player's rank and publishes it. The Target is taken once at the start and copied into each
 * completion, so a later SetRoot does not redirect a chain already running. Nothing enters the
 * standings before the last step, so a read that fails is logged and leaves the earlier entry in
 * place.
 */
#include "online/scene_scores.h"

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/url.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/leaderboard.h"
#include "online/server.h"
#include "online/user.h"

namespace {

struct Target {
    cloud::Reference root;
    std::string endpointUrl;
    std::shared_ptr<cloud::Transport> transport;
    std::shared_ptr<cloud::Auth> auth;
};

std::mutex mutex;  // guards everything below
Target overrideTarget;
// Keyed by scene alone: the last chain to finish for a scene decides its entry, whichever user it
// was asked for.
std::map<std::string, SCENESCORES::Standing> standings;

// The override counts as a whole and only while its root is valid, so SetRoot with an invalid
// reference brings back SERVER's root and ACCOUNT's credential. Returns a copy, which stays usable
// after the lock is released.
Target CurrentTarget() {
    std::lock_guard lock(mutex);
    if (overrideTarget.root.Valid()) return overrideTarget;
    return {SERVER::rootDatabase, SERVER::databaseURL(), cloud::DefaultTransport(),
            ACCOUNT::Auth()};
}

void Publish(const std::string& scene, SCENESCORES::Standing standing) {
    std::lock_guard lock(mutex);
    standings[scene] = standing;
}

std::string Whole(double value) {
    return std::to_string(static_cast<long long>(std::floor(value)));
}

// The rank by a read of the whole board, for endpoints without the extension.
void RankBySection(const Target& t, const std::string& scene, const std::string& user,
                   SCENESCORES::Standing standing) {
    t.root.Child(SCENESCORES::kRoot)
        .Child(scene)
        .OrderByPriority()
        .GetValueAsync([scene, user, standing](const cloud::Completion& c) mutable {
            if (!c.ok) {
                engine::Log::Warning("Scene board of " + scene + " not read: " + c.error);
                return;
            }
            const auto children = c.snapshot.Children();
            standing.count = static_cast<std::int64_t>(children.size());
            // Children come in ascending priority, so the highest score is last: with 5 entries, a
            // user at p = 3 has rank 5 - 3 = 2. A user who is not found leaves the rank empty.
            for (std::size_t p = 0; p < children.size(); ++p)
                if (children[p].Key() == user)
                    standing.rank = static_cast<std::int32_t>(children.size() - p);
            Publish(scene, standing);
        });
}

void Rank(const Target& t, const std::string& scene, const std::string& user,
          SCENESCORES::Standing standing) {
    cloud::Reference board = t.root.Child(SCENESCORES::kRoot).Child(scene);
    bool endpointCredential = false;
    auto request = LEADERBOARD::RankRequest(t.endpointUrl, board, user, &endpointCredential);
    if (!request) {
        RankBySection(t, scene, user, standing);
        return;
    }
    auto transport = t.transport ? t.transport : cloud::DefaultTransport();
    cloud::SendWithAuth(
        endpointCredential ? nullptr : t.auth, transport, std::move(*request),
        cloud::AuthPlacement::QUERY, true,
        [t, scene, user, standing](cloud::HttpResponse r) mutable {
            const auto answer = r.error.empty() && r.status == 200
                                    ? LEADERBOARD::ParseRankAnswer(r.body)
                                    : std::nullopt;
            if (answer) {
                standing.count = answer->count;
                if (answer->rank) standing.rank = static_cast<std::int32_t>(*answer->rank);
                Publish(scene, standing);
                return;
            }
            // A transport error or a 5xx status ends the chain here, without a read of the whole
            // board. Other answers without a usable rank, such as a 404 or a 200 whose body does
            // not parse, go on to that read.
            if (!r.error.empty() || r.status >= 500) {
                engine::Log::Warning("Scene rank of " + scene + " failed: " + r.Describe());
                return;
            }
            RankBySection(t, scene, user, standing);
        });
}

void Query(const Target& t, const std::string& scene, const std::string& user) {
    cloud::Reference best = t.root.Child(SCENESCORES::kBestRoot).Child(scene);
    if (scene.empty() || user.empty() || !best.Valid()) return;
    best.GetValueAsync([t, scene, user](const cloud::Completion& c) {
        if (!c.ok) {
            engine::Log::Warning("Scene best of " + scene + " not read: " + c.error);
            return;
        }
        SCENESCORES::Standing standing;
        const cloud::Variant value = c.snapshot.Value();
        // Without a number at this node the best stays empty, and the text functions then return
        // "". The rank is asked for all the same.
        if (value.IsNumber()) standing.best = value.AsDouble();
        Rank(t, scene, user, standing);
    });
}

}  // namespace

void SCENESCORES::SetRoot(cloud::Reference root, std::string endpointUrl,
                          std::shared_ptr<cloud::Transport> transport,
                          std::shared_ptr<cloud::Auth> auth) {
    std::lock_guard lock(mutex);
    overrideTarget = {std::move(root), std::move(endpointUrl), std::move(transport),
                      std::move(auth)};
    // Standings read from the previous target say nothing about the new one.
    standings.clear();
}

void SCENESCORES::Submit(const std::string& scene, const std::string& user, double value) {
    const Target t = CurrentTarget();
    cloud::Reference entry = t.root.Child(kRoot).Child(scene).Child(user);
    if (scene.empty() || user.empty() || !entry.Valid() || !std::isfinite(value)) {
        engine::Log::Warning("Scene score for '" + scene + "' not sent: " +
                             (entry.Valid() ? "no player or no finite score" : entry.Error()));
        return;
    }
    // Whole and never negative: 1234.7 is stored as 1234, and -3.2 floors to -4 and becomes 0.
    const double score = std::max(0.0, std::floor(value));
    entry.SetValueAndPriorityAsync(
        cloud::Variant(score), cloud::Variant(score), [t, scene, user](const cloud::Completion& c) {
            // A failed write is only logged; the standing is still asked for and then shows the
            // board as it is.
            if (!c.ok) engine::Log::Warning("Scene score for " + scene + " not stored: " + c.error);
            // On the worker: the target was taken on the main thread.
            Query(t, scene, user);
        });
}

void SCENESCORES::SubmitForPlayer(const std::string& scene, double value) {
    // The user id is read inside the callback, since it may not be known before the account has
    // settled.
    ACCOUNT::WhenSettled([scene, value] { Submit(scene, USER::userID(), value); });
}

void SCENESCORES::QueryStanding(const std::string& scene, const std::string& who) {
    Query(CurrentTarget(), scene, who.empty() ? USER::userID() : who);
}

std::optional<SCENESCORES::Standing> SCENESCORES::StandingOf(const std::string& scene) {
    std::lock_guard lock(mutex);
    auto it = standings.find(scene);
    if (it == standings.end()) return std::nullopt;
    return it->second;
}

std::size_t SCENESCORES::StandingsKnown() {
    std::lock_guard lock(mutex);
    return standings.size();
}

std::string SCENESCORES::PlayText(const Standing& s) {
    if (!s.best) return "";
    std::string text = "Best on this scene: " + Whole(*s.best);
    if (s.rank) text += " (you: #" + std::to_string(*s.rank) + ")";
    return text;
}

std::string SCENESCORES::RowText(const Standing& s) {
    if (!s.best) return "";
    std::string text = "Best: " + Whole(*s.best);
    if (s.rank) text += "\nYou: #" + std::to_string(*s.rank);
    return text;
}
