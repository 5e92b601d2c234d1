// SCENESCORES: each scene's own board, beside the global one. Playing a built-in or downloaded
// scene writes the player's destruction on it to rootDatabase / "SceneScores" / scene / user as
// value and priority (the global board's rules); the server keeps the best of each board at
// "SceneBest" / scene (and in a shared scene's record as BestDestruction) and its rank extension
// counts ranks on these boards as on the global one.
//
// A standing (the board's best and the player's rank) is asked for with QueryStanding; it is
// published whole once both answers are in, and a submission asks for its scene's standing
// again after its write, so the rank shown includes it. An endpoint without the rank extension
// is answered by a read of the board ordered by priority.
//
// Threads: operations start on the main thread; completions run on workers and publish under a
// mutex; StandingOf may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/auth.h"
#include "cloud/database.h"
#include "cloud/transport.h"

class SCENESCORES {
  public:
    struct Standing {
        std::optional<double> best;        // none while the board is empty
        std::optional<std::int32_t> rank;  // none while the player is not on it
        std::int64_t count = 0;            // entries on the board
    };

    static constexpr const char* kRoot = "SceneScores";
    static constexpr const char* kBestRoot = "SceneBest";

    // Writes {".value": value, ".priority": value} at SceneScores / scene / the player's id once
    // the account has settled it, then asks for the scene's standing. Scene names that are no
    // database key are logged and skipped.
    static void SubmitForPlayer(const std::string& scene, double value);
    static void Submit(const std::string& scene, const std::string& user, double value);
    // Asks for the board's best and `user`'s rank on it (USER::userID when empty).
    static void QueryStanding(const std::string& scene, const std::string& user = "");
    // The latest standing published for `scene`; nullopt until one has come.
    static std::optional<Standing> StandingOf(const std::string& scene);
    // Standings that have come so far (for the report).
    static std::size_t StandingsKnown();

    // "Best on this scene: 1234 (you: #2)", or without the rank while the player is not on the
    // board; "" without a best.
    static std::string PlayText(const Standing& standing);
    // "Best: 1234\nYou: #2" for a browser row; "" without a best.
    static std::string RowText(const Standing& standing);

    // Where the boards live, as LEADERBOARD::SetRoot; without a call SERVER's root, URL and
    // ACCOUNT's credential are used.
    static void SetRoot(cloud::Reference root, std::string endpointUrl,
                        std::shared_ptr<cloud::Transport> transport = nullptr,
                        std::shared_ptr<cloud::Auth> auth = nullptr);
};
