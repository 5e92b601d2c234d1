#pragma once
// The hosted side of shared scenes and the counters the game increments. The game reads
// "scene/<name>" records and writes one vote per player, "Votes/<name>/<uid>" = 1 or -1; the
// server creates the records when a scene's data is uploaded and keeps their Likes, Dislikes
// and Downloads, so no client ever writes a shared counter.

#include <cstdint>
#include <string>
#include <vector>

#include "server/core/commit_hooks.h"
#include "server/core/tree_store.h"

namespace server {

// After an upload of "scenes/<name>/Data" by `owner` (a uid, or "" for the admin): creates
// "scene/<name>" (Downloads, Likes, Dislikes 0, uploadTime = nowMs, owner) and
// "Scenes/<name>/Likes|Dislikes" 0 where absent.
bool RecordSceneUpload(Txn& txn, const std::string& ns, const std::string& name,
                       const std::string& owner, std::int64_t nowMs, std::string* error);

// One more download of the scene's data by `uid`: counted the first time each player downloads
// it ("Downloaded/<name>/<uid>" remembers who did), never for "" (the admin, or no player).
// Nothing when the scene has no record.
bool CountSceneDownload(Txn& txn, const std::string& ns, const std::string& name,
                        const std::string& uid, std::string* error);

// Removes what the database holds of a scene: its record (shown or hidden), vote totals, votes,
// download marks, reports, moderation decision and board. The storage index entries stay, as a
// client's delete leaves them; the next owner of the name overwrites them.
bool RemoveSceneRecords(Txn& txn, const std::string& ns, const std::string& name,
                        std::string* error);

// The hook that keeps Likes and Dislikes of "scene/<name>" and "Scenes/<name>" equal to what
// they were plus the change of the votes under "Votes/<name>": a vote changed from like to
// dislike moves one count, a withdrawn vote takes one off. Counts set by an operator stay as
// the base the votes add to.
CommitHook SceneVoteHook(std::string ns);

// Creates the fill-rate and user counters of the shared databases at 0 where absent.
bool SeedCounters(Txn& txn, const std::vector<std::string>& namespaces, std::string* error);

// "scenes/<name>/Data" → name; empty when `object` is not a scene's `leaf` object.
std::string SceneOfObject(const std::string& object, const char* leaf);
// The scene of any object below "scenes/<name>/", or "".
std::string SceneOfAnyObject(const std::string& object);

}  // namespace server
