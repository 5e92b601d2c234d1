#pragma once
// The hosted side of shared scenes and the counters the game increments. The game only reads
// "scene/<name>" records and only increments "Scenes/<name>/Likes|Dislikes" and a few counters
// that must already exist, so the server creates and maintains them.

#include <cstdint>
#include <string>
#include <vector>

#include "server/core/tree_store.h"

namespace server {

// After an upload of "scenes/<name>/Data": creates "scene/<name>" (Downloads, Likes, Dislikes 0,
// uploadTime = nowMs) and "Scenes/<name>/Likes|Dislikes" 0 where absent.
bool RecordSceneUpload(Txn& txn, const std::string& ns, const std::string& name, std::int64_t nowMs,
                       std::string* error);

// One more download of the scene's data; nothing when the scene has no record.
bool CountSceneDownload(Txn& txn, const std::string& ns, const std::string& name,
                        std::string* error);

// Mirrors votes written under "Scenes/<name>" into the existing "scene/<name>" record. `written`
// lists every path the request replaced.
bool MirrorSceneVotes(Txn& txn, const std::string& ns, const std::vector<Path>& written,
                      std::string* error);

// Creates the fill-rate and user counters of the shared databases at 0 where absent.
bool SeedCounters(Txn& txn, const std::vector<std::string>& namespaces, std::string* error);

// "scenes/<name>/Data" → name; empty when `object` is not a scene's data object.
std::string SceneOfObject(const std::string& object, const char* leaf);

}  // namespace server
