#pragma once
// Moderation of shared scenes and the per-scene boards, in the game's database:
//   Reports/<scene>/<uid>       {reason, time}: one report per player and scene (the rules)
//   HiddenScenes/<scene>        a hidden scene's record, moved out of "scene" so that no query
//                               the game makes can list it; hiddenAt and hiddenBy beside it
//   Moderation/<scene>          {reviewedAt, decision}: the admin's last decision; only reports
//                               made after it count towards hiding the scene again
//   ModerationSettings/ReportsToHide   distinct reporters that hide a scene (else the option)
//   SceneScores/<scene>/<uid>   a player's destruction on one scene, value = priority
//   SceneBest/<scene>           the best of them, kept by the server, and as BestDestruction
//                               in the scene's record
// Moving a record keeps the query engine out of moderation: a hidden scene is simply absent.

#include <cstdint>
#include <string>

#include "server/core/commit_hooks.h"
#include "server/core/tree_store.h"

namespace server {

inline constexpr const char* kReportsRoot = "Reports";
inline constexpr const char* kHiddenRoot = "HiddenScenes";
inline constexpr const char* kModerationRoot = "Moderation";
inline constexpr const char* kModerationSettings = "ModerationSettings";
inline constexpr const char* kReportsToHide = "ReportsToHide";
inline constexpr const char* kSceneScoresRoot = "SceneScores";
inline constexpr const char* kSceneBestRoot = "SceneBest";

enum class MoveOutcome { MOVED, ALREADY, NOT_FOUND };

// Moves "scene/<name>" to "HiddenScenes/<name>", noting when and by whom ("reports" when the
// reports did it). ALREADY when it is hidden, NOT_FOUND when there is no such scene.
bool HideScene(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
               std::int64_t nowMs, MoveOutcome* outcome, std::string* error);
// Moves it back and records the decision to keep it: reports made so far no longer count.
bool UnhideScene(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
                 std::int64_t nowMs, MoveOutcome* outcome, std::string* error);
// Removes the scene's reports (and records the decision), leaving it shown or hidden as it is.
bool ClearReports(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
                  std::int64_t nowMs, std::string* error);

// Hides a scene once `defaultThreshold` players (or ModerationSettings/ReportsToHide, when
// set) have reported it since the admin's last decision; 0 never hides.
CommitHook ReportHook(std::string ns, std::int64_t defaultThreshold);
// Keeps SceneBest/<scene> (and the record's BestDestruction) equal to the highest score under
// SceneScores/<scene>.
CommitHook SceneBestHook(std::string ns);

// The distinct reporters that hide a scene now.
bool ReportsToHide(TreeReader& reader, const std::string& ns, std::int64_t defaultThreshold,
                   std::int64_t* out, std::string* error);

// Players the admin stopped from uploading.
bool IsUploadBlocked(Connection& sql, const std::string& uid, bool* blocked);
bool SetUploadBlocked(Txn& txn, const std::string& uid, bool blocked, const std::string& by,
                      std::int64_t nowMs);

// One more of `name` ("votes", "downloads") on today's UTC date, for the console's charts.
bool CountDaily(Txn& txn, const std::string& name, std::int64_t delta);
// The hook that counts every vote cast or changed.
CommitHook VoteCountHook(std::string ns);

// The audit log: every admin action, with who did it and what it was.
bool RecordAdminAction(Txn& txn, std::int64_t nowMs, const std::string& actor,
                       const std::string& action, const std::string& target, const Json& detail);

}  // namespace server
