#pragma once
// Files of the data folder beside the database: new files written whole or not at all, and the
// storage objects' blob folder kept in step with the objects table.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "server/core/tree_store.h"

namespace server {

// Creates `file` (which must not exist) with `text`, mode 0600, synced to disk.
bool WriteNewFile(const std::filesystem::path& file, const std::string& text, std::string* error);

// At start: removes the blobs no object points at (a kill between writing a blob and
// committing its row leaves one, as does a ".tmp" of an upload cut short) and sums the sizes of
// the objects into *storedBytes. Logs what it removed.
bool SweepBlobs(TreeStore& store, const std::filesystem::path& blobDir,
                std::atomic<std::int64_t>* storedBytes, std::string* error);

}  // namespace server
