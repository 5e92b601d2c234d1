#pragma once
// Backups of a data folder as one tar file, and their restore. A backup may be taken while a
// server runs on the folder: the database is copied with SQLite's online backup from a
// connection of its own, so writers go on and the copy is one committed state. The archive
// holds the database (with the blobs it keeps itself, under --blob-store database), the blob
// files its objects point at, rules/*.json, ads.json and the secret that signs the players'
// tokens, so it is made 0600 and must be kept like that secret.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace server {

struct BackupReport {
    std::vector<std::string> files;  // archived names other than blobs, in archive order
    std::size_t blobs = 0;           // storage blobs archived
    std::uint64_t blobBytes = 0;
    std::uint64_t archiveBytes = 0;
    // Storage objects whose blob was deleted between the database copy and its own copy:
    // they are left out of the archive and out of its database.
    std::vector<std::string> leftOut;
};

// Writes the backup of `dataDir` to `to` (through `to`.tmp, synced, then renamed, so a
// backup cut short never leaves a partial archive under the final name). False with *error
// when something could not be read or written; `to` is then untouched.
bool BackupDataDir(const std::filesystem::path& dataDir, const std::filesystem::path& to,
                   BackupReport* report, std::string* error);

struct RestoreReport {
    std::vector<std::string> files;  // restored names other than blobs
    std::size_t blobs = 0;
    std::uint64_t blobBytes = 0;
    std::size_t objects = 0;           // storage objects in the restored database
    std::filesystem::path movedAside;  // where the folder that was there went; empty if none
};

// Restores the backup `from` into `dataDir`. The archive is checked entry by entry (only the
// names a backup writes, regular files, sizes as their headers declare, every object's blob
// present with its recorded size, a database that passes SQLite's integrity check) while it is
// unpacked into a new folder beside `dataDir`; any fault removes that folder and changes
// nothing else. A folder already at `dataDir` is never removed: it is renamed to
// `dataDir`.before-restore-<UTC time> before the new one takes its name. Refused while a
// server runs on `dataDir`.
bool RestoreDataDir(const std::filesystem::path& from, const std::filesystem::path& dataDir,
                    RestoreReport* report, std::string* error);

}  // namespace server
