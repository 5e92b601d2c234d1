/*
 * Packs a server's data folder into one tar archive, and turns such an archive back into a data
 * folder. A backup copies the live database first, then packs the blobs that copy names, deletes
 * from the copy the objects whose blobs had to be left out, and adds the copy last, so the
 * archive's records and blobs agree. A restore unpacks into a staging folder beside the target,
 * checks names, sizes and the database there, and swaps folders by rename once all of it has
 * passed. Both work under temporary names and sync their data before the rename, and a scope guard
 * removes what a failed run leaves.
 */
#include "server/core/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/core/files.h"
#include "server/core/tar.h"

namespace server {
namespace {

namespace fs = std::filesystem;

// Names both the file in the data folder and its archive member, so a restore looks for exactly
// what a backup packed.
constexpr const char* kDatabase = "database.sqlite";

// Owns one descriptor. Close reports failure, because a write error may surface only there, and
// resets fd so that the destructor does not close the number a second time.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int fd) : fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool Close() {
        const bool ok = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return ok;
    }
};

// A connection that closes with its scope; statements are finalised before it closes.
struct Db {
    sqlite3* handle = nullptr;
    ~Db() { Close(); }
    bool Close() {
        // sqlite3_close refuses while a statement is still open, so a Stmt has to be declared
        // after its Db and thus be destroyed before it.
        const bool ok = !handle || sqlite3_close(handle) == SQLITE_OK;
        handle = nullptr;
        return ok;
    }
};

// Finalising a null handle does nothing, so a failed prepare needs no special case.
struct Stmt {
    sqlite3_stmt* handle = nullptr;
    ~Stmt() { sqlite3_finalize(handle); }
};

// The connection has no mutex of its own, so it must stay with one thread at a time. A failed open
// usually still yields a handle, which holds the message and is closed by Db; a null one means
// SQLite could not allocate it.
bool OpenDb(const fs::path& file, int flags, Db* db, std::string* error) {
    if (sqlite3_open_v2(file.c_str(), &db->handle, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        *error = "cannot open " + file.string() + ": " +
                 (db->handle ? sqlite3_errmsg(db->handle) : "out of memory");
        return false;
    }
    sqlite3_busy_timeout(db->handle, 5000);
    return true;
}

bool Exec(Db& db, const char* sql, std::string* error) {
    char* message = nullptr;
    // SQLite allocates the message, so it is copied into *error before it is freed.
    if (sqlite3_exec(db.handle, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message ? message : sqlite3_errmsg(db.handle);
    sqlite3_free(message);
    return false;
}

// A table that is absent is a successful answer with *has false; a false return means the query
// itself failed. Views do not count as tables here.
bool HasTable(Db& db, const char* table, bool* has, std::string* error) {
    Stmt s;
    if (sqlite3_prepare_v2(db.handle, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1",
                           -1, &s.handle, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db.handle);
        return false;
    }
    sqlite3_bind_text(s.handle, 1, table, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(s.handle);
    *has = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) *error = sqlite3_errmsg(db.handle);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

std::string ColumnText(sqlite3_stmt* s, int column) {
    // The text is fetched before its length, since the byte count refers to the UTF-8 form this
    // call produces. SQL NULL becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
             : std::string();
}

// Names the server gives blobs (32 hex digits today); anything else could not have come from it
// and is neither archived nor restored, so no name in an archive reaches outside blobs/.
bool IsBlobName(const std::string& name) {
    // Neither a dot nor a slash passes, which rules out ".." and nested paths. The cast matters
    // because isalnum is undefined for negative char values.
    return !name.empty() && name.size() <= 128 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// rules/<namespace>.json, with the namespace spelt as the server accepts one.
bool IsRulesName(const std::string& file) {
    constexpr std::string_view kSuffix = ".json";
    // Leaves 1 to 64 characters before the suffix: ".json" alone is refused, "a.json" is the
    // shortest name that passes.
    if (file.size() <= kSuffix.size() || file.size() > 64 + kSuffix.size() ||
        file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    return std::all_of(file.begin(), file.end() - kSuffix.size(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// Blob members are counted and later matched with the database's records; the other two kinds are
// listed by name in the report.
enum class Kind { Database, Other, Blob };

// Whether an archive member may be restored, and what it is.
bool CheckMember(const TarEntry& entry, Kind* kind, std::string* why) {
    const std::string& name = entry.name;
    // The list of accepted names further down would refuse absolute and ".." paths as well;
    // testing them first gives the operator a more precise reason.
    if (!name.empty() && name.front() == '/') {
        *why = "an absolute path";
        return false;
    }
    // Looks at one path segment per pass. In "rules/../x" the second pass starts at 6, finds the
    // slash at 8 and sees a segment of length 2 equal to "..". A missing slash is clamped to the
    // end of the name, which makes that pass the last.
    for (std::size_t i = 0; i <= name.size();) {
        std::size_t next = std::min(name.find('/', i), name.size());
        if (name.compare(i, next - i, "..") == 0 && next - i == 2) {
            *why = "a path that leaves the data folder";
            return false;
        }
        i = next + 1;
    }
    // Tar marks hard links with '1' and symbolic links with '2'. An accepted name does not excuse
    // the type, so this test has to come before the names.
    if (entry.type == '1' || entry.type == '2') {
        *why = "a link";
        return false;
    }
    // Older tar formats mark a regular file with a NUL byte instead of '0'.
    if (entry.type != '0' && entry.type != '\0') {
        *why = std::string("not a regular file (type '") + entry.type + "')";
        return false;
    }
    if (name == kDatabase) {
        *kind = Kind::Database;
        return true;
    }
    *kind = Kind::Other;
    if (name == "secret" || name == "ads.json") return true;
    // rfind from position 0 is a prefix test, and "rules/" and "blobs/" are both 6 characters
    // long, which is where the substr begins.
    if (name.rfind("rules/", 0) == 0 && IsRulesName(name.substr(6))) return true;
    *kind = Kind::Blob;
    if (name.rfind("blobs/", 0) == 0 && IsBlobName(name.substr(6))) return true;
    *why = "not a name a backup writes";
    return false;
}

// Gives 16 characters such as 8 date digits, T, 6 time digits and Z, with nothing that is awkward
// in a file name. The resolution is one second, so callers must cope with a stamp that is already
// taken.
std::string UtcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Syncing a file does not make its name durable; the folder that holds the entry has to be synced
// too.
bool SyncDir(const fs::path& dir, std::string* error) {
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0 || ::fsync(d.fd) != 0) {
        *error = "cannot sync " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// A rename that never replaces what is at `to`.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean the flag is not supported. Any other failure, such as EEXIST, goes back
    // to the caller in errno, which PutInPlace reads.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: check, then rename (nothing else renames here).
    struct stat st {};
    // lstat also sees a dangling symbolic link as a taken name. Setting EEXIST makes this path
    // answer as renameat2 would.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Opens a regular file for reading; *missing when it is not there.
bool OpenRegular(const fs::path& file, Fd* fd, struct stat* st, bool* missing, std::string* error) {
    *missing = false;
    // A symbolic link as the last component fails with ELOOP, not ENOENT, so it counts as an error
    // and not as a missing file.
    fd->fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd->fd < 0) {
        *missing = errno == ENOENT;
        *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // Checks the open descriptor and not the path, so the file examined is the one that will be
    // read even if the name changes hands meanwhile.
    if (::fstat(fd->fd, st) != 0 || !S_ISREG(st->st_mode)) {
        *error = file.string() + " is not a regular file";
        return false;
    }
    return true;
}

// Copies the live database into `copy` with SQLite's online backup. One step copies every page
// inside one read transaction, so the copy is exactly one committed state; in WAL mode that
// read holds up no writer.
bool CopyDatabase(const fs::path& live, const fs::path& copy, std::string* error) {
    // Both files must exist already, since neither open passes SQLITE_OPEN_CREATE; BackupDataDir
    // creates the empty target first. The connections are declared before the backup starts and so
    // outlive it.
    Db src, dst;
    if (!OpenDb(live, SQLITE_OPEN_READWRITE, &src, error) ||
        !OpenDb(copy, SQLITE_OPEN_READWRITE, &dst, error))
        return false;
    sqlite3_backup* backup = sqlite3_backup_init(dst.handle, "main", src.handle, "main");
    // A failed start leaves its error on the destination connection, not on the source.
    if (!backup) {
        *error = std::string("cannot start the database copy: ") + sqlite3_errmsg(dst.handle);
        return false;
    }
    int rc;
    // Busy and locked are the codes worth another try: up to 200 rounds with 50 ms between them,
    // about 10 seconds of sleeping. Any other code, success included, ends the loop.
    for (int attempt = 0; attempt < 200; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Finished before rc is judged, so the backup object is released on failure too and both
    // connections can close.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        *error = std::string("cannot copy the database: ") + sqlite3_errstr(rc);
        return false;
    }
    // The copy is one self-contained file, without a -wal beside it.
    if (!Exec(dst, "PRAGMA journal_mode=DELETE", error)) {
        *error = "cannot prepare the database copy: " + *error;
        return false;
    }
    return true;
}

// Removes the files a failed step left, and whatever the caller has not kept by then.
struct RemoveUnlessKept {
    // These are removed on success as well: by then the archive has been renamed away, so what is
    // left to delete is the database copy. A folder is kept by clearing the field below.
    std::vector<fs::path> files;
    fs::path folder;
    ~RemoveUnlessKept() {
        std::error_code ignored;
        for (const auto& f : files) fs::remove(f, ignored);
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

// Adds the regular file `file` under `name`; a file that is optional and absent is left out.
bool PackFile(TarWriter& tar, const fs::path& file, const std::string& name, bool optional,
              std::vector<std::string>* packed, std::string* error) {
    Fd in;
    struct stat st {};
    bool missing = false;
    // An optional file that is absent returns true although *error has been filled, so callers
    // must go by the return value. An optional file that exists but cannot be opened still fails
    // the backup.
    if (!OpenRegular(file, &in, &st, &missing, error)) return optional && missing;
    if (!tar.AddFile({name, static_cast<std::uint64_t>(st.st_size), 0600, st.st_mtime}, in.fd,
                     error))
        return false;
    packed->push_back(name);
    return true;
}

// The blob files the copied database points at. A blob that is gone was deleted after the copy
// was taken (a delete or a re-upload retired it): its object goes into report->leftOut. Blobs
// kept in the database travel inside the copy.
bool PackBlobs(Db& copy, const fs::path& blobDir, TarWriter& tar, BackupReport* report,
               std::string* error) {
    bool hasObjects = false;
    if (!HasTable(copy, "objects", &hasObjects, error)) return false;
    // A database without an objects table has no blobs to pack, which is no fault.
    if (!hasObjects) return true;
    Stmt rows;
    if (sqlite3_prepare_v2(copy.handle, "SELECT name, blob, size FROM objects ORDER BY blob", -1,
                           &rows.handle, nullptr) != SQLITE_OK) {
        *error = std::string("cannot read the objects: ") + sqlite3_errmsg(copy.handle);
        return false;
    }
    std::unordered_set<std::string> packed;
    int rc;
    while ((rc = sqlite3_step(rows.handle)) == SQLITE_ROW) {
        const std::string name = ColumnText(rows.handle, 0);
        const std::string blob = ColumnText(rows.handle, 1);
        const std::int64_t size = sqlite3_column_int64(rows.handle, 2);
        // Several objects may point at one blob. It is packed once, because Unpack refuses a
        // member that comes twice. A blob that was left out is not in the set, so each further
        // object naming it is examined and reported in its turn.
        if (packed.count(blob) || IsDatabaseBlob(blob)) continue;
        const char* problem = nullptr;
        Fd in;
        struct stat st {};
        bool missing = false;
        if (!IsBlobName(blob)) {
            problem = "its blob has a name the server never gives";
        } else if (!OpenRegular(blobDir / blob, &in, &st, &missing, error)) {
            // Only a blob that is gone costs just its object. Any other open failure, such as
            // missing permission, stops the backup rather than quietly shrinking it.
            if (!missing) return false;
            problem = "its blob was deleted while the backup ran";
        } else if (st.st_size != size) {
            problem = "its blob's size differs from its record";
        }
        if (problem) {
            std::fprintf(stderr, "smashwick-server: backup leaves out object %s: %s\n",
                         name.c_str(), problem);
            // DropObjects later deletes these rows from the copy; otherwise CheckDatabase would
            // reject the archive for an object without its blob.
            report->leftOut.push_back(name);
            continue;
        }
        TarEntry entry{"blobs/" + blob, static_cast<std::uint64_t>(size), 0600, st.st_mtime};
        if (!tar.AddFile(entry, in.fd, error)) return false;
        packed.insert(blob);
        ++report->blobs;
        report->blobBytes += static_cast<std::uint64_t>(size);
    }
    // The loop ends on any code but a row. Unless it is SQLITE_DONE, some objects were not seen
    // and the archive would be incomplete.
    if (rc != SQLITE_DONE) {
        *error = std::string("cannot read the objects: ") + sqlite3_errmsg(copy.handle);
        return false;
    }
    return true;
}

// Deletes all the names in one transaction. When a step fails the transaction stays open and is
// rolled back as the connection closes, and the caller gives up the copy anyway.
bool DropObjects(Db& copy, const std::vector<std::string>& names, std::string* error) {
    if (names.empty()) return true;
    Stmt del;
    bool ok = Exec(copy, "BEGIN", error) &&
              sqlite3_prepare_v2(copy.handle, "DELETE FROM objects WHERE name=?1", -1, &del.handle,
                                 nullptr) == SQLITE_OK;
    for (std::size_t i = 0; ok && i < names.size(); ++i) {
        sqlite3_bind_text(del.handle, 1, names[i].data(), static_cast<int>(names[i].size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(del.handle) == SQLITE_DONE;
        // SQLite refuses new bindings on a statement that was stepped and not reset, so the next
        // name depends on this.
        sqlite3_reset(del.handle);
    }
    if (!ok || !Exec(copy, "COMMIT", error)) {
        *error = std::string("cannot update the database copy: ") + sqlite3_errmsg(copy.handle);
        return false;
    }
    return true;
}

// An archive written into blobs/ would be swept away as a stray blob at the next start.
bool InsideBlobs(const fs::path& dataDir, const fs::path& to) {
    // Both sides are resolved, so a detour through a symbolic link still compares equal. `to` is
    // made absolute first because a bare "x.tar" has an empty parent path. The match is on the
    // blobs folder itself, not on folders below it.
    std::error_code ec;
    const fs::path blobs = fs::weakly_canonical(dataDir / "blobs", ec);
    const fs::path where = fs::weakly_canonical(fs::absolute(to, ec).parent_path(), ec);
    return !ec && where == blobs;
}

}  // namespace

bool BackupDataDir(const fs::path& dataDir, const fs::path& to, BackupReport* report,
                   std::string* error) {
    *report = {};
    const fs::path live = dataDir / kDatabase;
    struct stat st {};
    if (::stat(live.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = dataDir.string() + " holds no " + kDatabase;
        return false;
    }
    if (InsideBlobs(dataDir, to)) {
        *error = "a backup in " + (dataDir / "blobs").string() +
                 " would be removed at the server's next start; write it elsewhere";
        return false;
    }
    // The temporary names sit beside the target, so the last rename stays on one file system. For
    // b.tar they are b.tar.tmp, b.tar.database.tmp and b.tar.database.tmp-journal, the name SQLite
    // gives the copy's rollback journal.
    fs::path archivePart = to, databasePart = to;
    archivePart += ".tmp";
    databasePart += ".database.tmp";
    fs::path journal = databasePart;
    journal += "-journal";
    RemoveUnlessKept cleanup{{archivePart, databasePart, journal}, {}};
    std::error_code ignored;
    // An interrupted run may have left these behind. A stale journal has to go, or SQLite could
    // take it for the new copy's own and roll it back into it.
    fs::remove(databasePart, ignored);
    fs::remove(journal, ignored);
    if (!MakePrivateFile(databasePart, IfMissing::Create, error) ||
        !CopyDatabase(live, databasePart, error))
        return false;

    Fd out(
        ::open(archivePart.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode passed to open applies to a newly created file alone; fchmod also narrows a
    // leftover one, before the secret is written into it.
    if (out.fd < 0 || ::fchmod(out.fd, 0600) != 0) {
        *error = "cannot create " + archivePart.string() + ": " + std::strerror(errno);
        return false;
    }
    TarWriter tar(out.fd);
    if (!PackFile(tar, dataDir / "secret", "secret", true, &report->files, error) ||
        !PackFile(tar, dataDir / "ads.json", "ads.json", true, &report->files, error))
        return false;
    std::vector<std::string> rules;
    // With an error code the iterator of a folder that does not exist is simply empty, so a data
    // folder without rules/ adds nothing.
    for (const auto& e : fs::directory_iterator(dataDir / "rules", ignored)) {
        const std::string file = e.path().filename().string();
        if (IsRulesName(file) && e.is_regular_file(ignored))
            rules.push_back(file);
        else
            std::fprintf(stderr,
                         "smashwick-server: backup leaves out rules/%s: not a namespace's rules "
                         "file\n",
                         file.c_str());
    }
    // A directory lists its entries in no fixed order; sorting gives the same members the same
    // order in each archive.
    std::sort(rules.begin(), rules.end());
    for (const auto& file : rules)
        if (!PackFile(tar, dataDir / "rules" / file, "rules/" + file, true, &report->files, error))
            return false;
    Db copy;
    // The order matters: PackBlobs fills leftOut, and DropObjects then takes those rows out of the
    // copy. This happens while the copy is still outside the archive.
    if (!OpenDb(databasePart, SQLITE_OPEN_READWRITE, &copy, error) ||
        !PackBlobs(copy, dataDir / "blobs", tar, report, error) ||
        !DropObjects(copy, report->leftOut, error))
        return false;
    // Closed before packing, so no connection still holds the file while its size and bytes are
    // read. The statements used on it ended with the helpers above.
    if (!copy.Close()) {
        *error = "cannot close the database copy";
        return false;
    }
    // Last, once the blobs it names are known to be in the archive.
    if (!PackFile(tar, databasePart, kDatabase, false, &report->files, error) || !tar.Finish(error))
        return false;
    // Synced before the rename, or a crash could leave the final name pointing at an incomplete
    // archive.
    if (::fsync(out.fd) != 0 || !out.Close()) {
        *error = "cannot write " + archivePart.string() + ": " + std::strerror(errno);
        return false;
    }
    // Replaces an older archive of that name in one step, so a failure up to here leaves the older
    // one as it was.
    if (::rename(archivePart.c_str(), to.c_str()) != 0) {
        *error = "cannot rename " + archivePart.string() + " to " + to.string() + ": " +
                 std::strerror(errno);
        return false;
    }
    // A bare file name has an empty parent, which stands for the current folder. The sync makes
    // the rename itself durable.
    fs::path parent = to.parent_path();
    if (!SyncDir(parent.empty() ? fs::path(".") : parent, error)) return false;
    report->archiveBytes = tar.BytesWritten();
    return true;
}

namespace {

// The restored database: SQLite's integrity check, the tables of a server's database, and every
// storage object's blob unpacked, or kept in its blobs table, with the size its record gives.
bool CheckDatabase(const fs::path& file,
                   const std::unordered_map<std::string, std::uint64_t>& blobs,
                   std::size_t* objects, std::string* error) {
    Db db;
    if (!OpenDb(file, SQLITE_OPEN_READWRITE, &db, error)) return false;
    // The file came from outside: its schema may not run functions or write through views.
    sqlite3_db_config(db.handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    {
        Stmt check;
        // Reports at most 20 problems, one per row, which are joined with "; ". A sound database
        // answers with the single row "ok".
        if (sqlite3_prepare_v2(db.handle, "PRAGMA integrity_check(20)", -1, &check.handle,
                               nullptr) != SQLITE_OK) {
            *error = std::string("database.sqlite fails its integrity check: ") +
                     sqlite3_errmsg(db.handle);
            return false;
        }
        std::string result;
        int rc;
        while ((rc = sqlite3_step(check.handle)) == SQLITE_ROW)
            result += (result.empty() ? "" : "; ") + ColumnText(check.handle, 0);
        if (rc != SQLITE_DONE || result != "ok") {
            *error = "database.sqlite fails its integrity check: " +
                     (rc != SQLITE_DONE ? std::string(sqlite3_errmsg(db.handle)) : result);
            return false;
        }
    }
    bool hasNodes = false, hasObjects = false, hasBlobs = false;
    if (!HasTable(db, "nodes", &hasNodes, error) || !HasTable(db, "objects", &hasObjects, error) ||
        !HasTable(db, "blobs", &hasBlobs, error))
        return false;
    // Only nodes is required. Without an objects table the check passes with zero objects.
    if (!hasNodes) {
        *error = "database.sqlite is not a smashwick-server database (it has no nodes table)";
        return false;
    }
    *objects = 0;
    if (!hasObjects) return true;
    Stmt rows;
    // The left join keeps objects that have no row in blobs and gives them a NULL length. Without
    // a blobs table a constant NULL fills the fourth column, so the loop reads both listings
    // alike.
    const char* listing = hasBlobs ? "SELECT o.name, o.blob, o.size, length(b.data) FROM objects o "
                                     "LEFT JOIN blobs b ON b.id=o.blob"
                                   : "SELECT name, blob, size, NULL FROM objects";
    if (sqlite3_prepare_v2(db.handle, listing, -1, &rows.handle, nullptr) != SQLITE_OK) {
        *error = std::string("cannot read the objects: ") + sqlite3_errmsg(db.handle);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(rows.handle)) == SQLITE_ROW) {
        const std::string name = ColumnText(rows.handle, 0);
        const std::string blob = ColumnText(rows.handle, 1);
        const std::int64_t size = sqlite3_column_int64(rows.handle, 2);
        if (IsDatabaseBlob(blob)) {
            // NULL means no data was found; an empty blob has length 0 and goes on to the size
            // comparison.
            if (sqlite3_column_type(rows.handle, 3) == SQLITE_NULL) {
                *error = "object " + name + " has no blob in the database (" + blob + ")";
                return false;
            }
            const std::int64_t held = sqlite3_column_int64(rows.handle, 3);
            if (held != size) {
                *error = "object " + name + " records " + std::to_string(size) +
                         " bytes, its blob in the database has " + std::to_string(held);
                return false;
            }
            ++*objects;
            continue;
        }
        auto it = blobs.find(blob);
        if (it == blobs.end()) {
            *error = "object " + name + " has no blob in the archive (blobs/" + blob + ")";
            return false;
        }
        // The sign is tested first, because -1 cast to unsigned would become a huge size. Archive
        // blobs that no object names are not refused.
        if (size < 0 || it->second != static_cast<std::uint64_t>(size)) {
            *error = "object " + name + " records " + std::to_string(size) +
                     " bytes, its blob in the archive has " + std::to_string(it->second);
            return false;
        }
        ++*objects;
    }
    if (rc != SQLITE_DONE) {
        *error = std::string("cannot read the objects: ") + sqlite3_errmsg(db.handle);
        return false;
    }
    return true;
}

// Unpacks every member of the archive into `staging`, each checked before it is written, then
// checks the database against the blobs. False with *why at the first fault.
bool Unpack(TarReader& reader, const fs::path& staging, RestoreReport* report, std::string* why) {
    std::unordered_set<std::string> seen;
    std::unordered_map<std::string, std::uint64_t> blobs;
    for (;;) {
        TarEntry entry;
        bool end = false;
        if (!reader.Next(&entry, &end, why)) return false;
        if (end) break;
        Kind kind;
        std::string what;
        if (!CheckMember(entry, &kind, &what)) {
            *why = "\"" + entry.name + "\" is " + what;
            return false;
        }
        // Without this a repeated name would still fail at O_EXCL below, but with a less helpful
        // message.
        if (!seen.insert(entry.name).second) {
            *why = "\"" + entry.name + "\" comes twice";
            return false;
        }
        // Joined only after CheckMember: an absolute name on the right of the slash operator would
        // replace the staging path altogether. No folders are created here, so blobs/ and rules/
        // must exist already.
        const fs::path target = staging / entry.name;
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) {
            *why = "cannot create " + target.string() + ": " + std::strerror(errno);
            return false;
        }
        if (!reader.CopyData(out.fd, why)) return false;
        if (::fsync(out.fd) != 0 || !out.Close()) {
            *why = "cannot write " + target.string() + ": " + std::strerror(errno);
            return false;
        }
        if (kind == Kind::Blob) {
            // The key is the name without "blobs/", the form in which the objects table records
            // it.
            blobs.emplace(entry.name.substr(6), entry.size);
            ++report->blobs;
            report->blobBytes += entry.size;
        } else {
            report->files.push_back(entry.name);
        }
    }
    if (!seen.count(kDatabase)) {
        *why = "it holds no database.sqlite";
        return false;
    }
    // The database is compared first, then the folders are synced from the inside out, so the
    // unpacked names are durable before the staging folder gets its final name.
    return CheckDatabase(staging / kDatabase, blobs, &report->objects, why) &&
           SyncDir(staging / "blobs", why) && SyncDir(staging / "rules", why) &&
           SyncDir(staging, why);
}

// Moves the folder at `dataDir`, if any, aside to `dataDir`.before-restore-<stamp>, then gives
// `staging` its name. Nothing is ever replaced: a name that is taken fails the rename.
bool PutInPlace(const fs::path& staging, const fs::path& dataDir, const std::string& stamp,
                bool exists, RestoreReport* report, std::string* error) {
    if (exists) {
        fs::path aside = dataDir;
        aside += ".before-restore-" + stamp;
        // Tries the plain stamp, then the suffixes -2 to -99, and gives up when all 99 names are
        // taken. Failures other than a taken name end the loop at once.
        for (int n = 2; !RenameNoReplace(dataDir, aside); ++n) {
            if (errno != EEXIST || n > 99) {
                *error = "cannot move " + dataDir.string() + " aside: " + std::strerror(errno);
                return false;
            }
            aside = dataDir;
            aside += ".before-restore-" + stamp + "-" + std::to_string(n);
        }
        report->movedAside = aside;
    }
    if (RenameNoReplace(staging, dataDir)) return true;
    // Saved because the rename back and the access call below can overwrite errno.
    const int failure = errno;
    // Gives the old folder its name back, so a failed swap ends where it began if this works.
    if (exists) RenameNoReplace(report->movedAside, dataDir);
    *error = "cannot rename " + staging.string() + " to " + dataDir.string() + ": " +
             std::strerror(failure);
    // The moved folder is still under its other name, so the way back failed too and the operator
    // must be told where the old data is.
    if (exists && ::access(report->movedAside.c_str(), F_OK) == 0)
        *error += "; the folder that was there is " + report->movedAside.string();
    return false;
}

}  // namespace

bool RestoreDataDir(const fs::path& from, const fs::path& dataDirGiven, RestoreReport* report,
                    std::string* error) {
    *report = {};
    fs::path dataDir = dataDirGiven.lexically_normal();
    // "data/" has an empty last component, so it becomes "data". Otherwise the suffixes added
    // later would name something inside the folder and not beside it.
    if (!dataDir.has_filename()) dataDir = dataDir.parent_path();
    // The folder is going to be renamed, which "." and ".." do not allow. The path is normalised
    // by now, so "x/.." is caught here as ".".
    if (dataDir.empty() || dataDir == "." || dataDir == "..") {
        *error = "name the data folder itself, not " + dataDirGiven.string();
        return false;
    }
    fs::path parent = dataDir.parent_path();
    if (parent.empty()) parent = ".";
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is seen as one and refused below instead of
    // being moved in place of its target.
    const bool exists = ::lstat(dataDir.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        *error = "cannot look at " + dataDir.string() + ": " + std::strerror(errno);
        return false;
    }
    if (exists && !S_ISDIR(st.st_mode)) {
        *error = dataDir.string() + (S_ISLNK(st.st_mode)
                                         ? " is a symbolic link; restore into the folder it "
                                           "points at"
                                         : " is not a folder");
        return false;
    }
    // Refused at once when a server runs there; the lock is then held to the end, so none
    // starts meanwhile.
    DataDirLock lock;
    // Takes the lock this early only if its file is there; a folder without one is locked after
    // unpacking.
    if (exists && ::access((dataDir / "lock").c_str(), F_OK) == 0 &&
        !DataDirLock::Take(dataDir, &lock, error))
        return false;
    Fd archive(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (archive.fd < 0) {
        *error = "cannot open " + from.string() + ": " + std::strerror(errno);
        return false;
    }

    // One stamp serves both the staging folder and the old folder's new name, so the two can be
    // matched. Staging lies beside the data folder, where a plain rename can put it in place.
    const std::string stamp = UtcStamp();
    fs::path staging = dataDir;
    staging += ".restoring-" + stamp;
    // mkdir fails on an existing name, so two restores in the same second cannot share a staging
    // folder.
    if (::mkdir(staging.c_str(), 0700) != 0) {
        *error = "cannot create " + staging.string() + ": " + std::strerror(errno);
        return false;
    }
    // Armed only after mkdir has succeeded, so it cannot delete a folder this call did not create.
    RemoveUnlessKept cleanup{{}, staging};
    if (!MakePrivateDir(staging, error) || !MakePrivateDir(staging / "blobs", error) ||
        !MakePrivateDir(staging / "rules", error))
        return false;
    TarReader reader(archive.fd);
    std::string why;
    if (!Unpack(reader, staging, report, &why)) {
        *error = from.string() + ": " + why + "; nothing was restored";
        return false;
    }
    // A folder that had no lock file at the start is locked now, before it is moved.
    if ((exists && !lock.Held() && !DataDirLock::Take(dataDir, &lock, error)) ||
        !PutInPlace(staging, dataDir, stamp, exists, report, error))
        return false;
    // Staging now carries the data folder's name, so the guard has nothing left to remove.
    cleanup.folder.clear();
    // A false result from here means the new folder is in place, but its rename may not outlast a
    // crash.
    return SyncDir(parent, error);
}

}  // namespace server
