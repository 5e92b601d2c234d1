#pragma once
// Files of the data folder beside the database: new files written whole or not at all, the
// storage objects' blob folder kept in step with the objects table, the folder's modes (only
// its owner may read it: it holds the players' data and the key that signs their tokens) and
// the lock a running server holds on it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "server/core/tree_store.h"

namespace server {

// An exclusive flock on a data folder's `lock` file, held while the object lives. The kernel
// drops it when the process ends, however it ends, so a killed server never leaves it stale.
class DataDirLock {
  public:
    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(DataDirLock&& other) noexcept;
    DataDirLock& operator=(DataDirLock&& other) noexcept;
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    bool Held() const { return fd >= 0; }
    void Release();

    // Takes the lock on `dir`/lock (made 0600 when missing). False with *error when another
    // process, or another DataDirLock of this one, holds it.
    static bool Take(const std::filesystem::path& dir, DataDirLock* lock, std::string* error);

  private:
    int fd = -1;
};

// Makes `dir` (and its parents) where missing and gives `dir` itself mode 0700; a folder that
// was open to others is tightened, and that is logged.
bool MakePrivateDir(const std::filesystem::path& dir, std::string* error);

// Gives an existing regular file mode 0600 (a file that was open to others is tightened, and
// that is logged), or with IfMissing::Create makes it empty with that mode; a symbolic link is
// refused. SQLite gives its -wal and -shm files the database file's mode, so a database file
// made this way keeps all three private.
enum class IfMissing { Create, Skip };
bool MakePrivateFile(const std::filesystem::path& file, IfMissing missing, std::string* error);

// What a server does to its data folder before it opens anything in it: makes the folder,
// blobs/ and rules/ private (0700) and takes the folder's lock. False with *error when a folder
// cannot be made or another server runs on the folder.
bool OpenDataDir(const std::filesystem::path& dir, DataDirLock* lock, std::string* error);

// Creates `file` (which must not exist) with `text`, mode 0600, synced to disk.
bool WriteNewFile(const std::filesystem::path& file, const std::string& text, std::string* error);

// An object's `blob` names a file of the blob folder (32 hex digits), or, with this prefix,
// the row of the `blobs` table whose id is the whole value. No file's name holds a colon, so
// the two never meet, and a server of either --blob-store reads both.
constexpr std::string_view kDatabaseBlobPrefix = "db:";
inline bool IsDatabaseBlob(std::string_view blob) {
    return blob.substr(0, kDatabaseBlobPrefix.size()) == kDatabaseBlobPrefix;
}

// At start: removes the blobs no object points at (a kill between writing a blob and
// committing its row leaves one, as does a ".tmp" of an upload cut short) and sums the sizes of
// the objects into *storedBytes. Logs what it removed. Blobs in the database need no sweep:
// each is written and deleted in the transaction of its object's record.
bool SweepBlobs(TreeStore& store, const std::filesystem::path& blobDir,
                std::atomic<std::int64_t>* storedBytes, std::string* error);

}  // namespace server
