/*
 * Makes the data folder private, guards it against a second server and clears its blob folder of
 * strays. OpenDataDir runs the steps in order: the folder itself, the flock on its `lock` file,
 * then blobs/ and rules/, so a process that fails to get the lock leaves the subfolders alone. The
 * functions that can fail return false and put the reason in *error. SweepBlobs works inside the
 * store's exclusive section, where it compares the objects table with the files on disk.
 */
#include "server/core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace server {

// O_EXCL makes an existing file an error, so nothing is overwritten. A failure after creation
// unlinks the file, which keeps a half-written one from blocking the next try.
bool WriteNewFile(const std::filesystem::path& file, const std::string& text, std::string* error) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    // One write may take only part of the text: if 6 of 10 bytes go out, the next call starts at
    // offset 6 with 4 left. Empty text skips the loop and leaves an empty file.
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands left of && so that the descriptor is closed even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(file.c_str());
    }
    return ok;
}

DataDirLock::~DataDirLock() {
    Release();
}

DataDirLock::DataDirLock(DataDirLock&& other) noexcept : fd(other.fd) {
    // Without this the moved-from object's destructor would close the descriptor and drop the
    // lock.
    other.fd = -1;
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    // On self-assignment Release would give up the very lock being kept.
    if (this != &other) {
        Release();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void DataDirLock::Release() {
    if (fd >= 0) ::close(fd);  // closing the descriptor drops the flock
    fd = -1;
}

bool DataDirLock::Take(const std::filesystem::path& dir, DataDirLock* lock, std::string* error) {
    const std::filesystem::path file = dir / "lock";
    // O_CLOEXEC keeps a program started by the server from inheriting the descriptor, which would
    // hold the lock after the server has ended.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // Saved first, as close may change errno.
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            *error = dir.string() + " is in use by a running smashwick-server (it holds " +
                     file.string() + ")";
        else
            *error = "cannot lock " + file.string() + ": " + std::strerror(why);
        return false;
    }
    // Any lock held before is given up only once the new one is taken, so a failed Take leaves
    // *lock as it was.
    lock->Release();
    lock->fd = fd;
    return true;
}

bool MakePrivateDir(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    const std::filesystem::path parent = dir.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // An existing path (EEXIST) is no failure yet; the stat below decides whether it is a folder.
    const bool made = !ec && ::mkdir(dir.c_str(), 0700) == 0;
    struct stat st {};
    if (ec || (!made && errno != EEXIST) || ::stat(dir.c_str(), &st) != 0) {
        *error =
            "cannot create " + dir.string() + ": " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = dir.string() + " is not a folder";
        return false;
    }
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset to 0700 too.
    if ((st.st_mode & 07777) == 0700) return true;
    if (::chmod(dir.c_str(), 0700) != 0) {
        *error = "cannot make " + dir.string() + " private: " + std::strerror(errno);
        return false;
    }
    // Only access for group or others is logged: 0755 is, while 0500 is corrected silently.
    if (!made && (st.st_mode & 077))
        std::fprintf(stderr, "smashwick-server: %s was open to other users; it is 0700 now\n",
                     dir.c_str());
    return true;
}

bool MakePrivateFile(const std::filesystem::path& file, IfMissing missing, std::string* error) {
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (missing == IfMissing::Create ? O_CREAT : 0);
    int fd = ::open(file.c_str(), flags, 0600);
    if (fd < 0) {
        if (errno == ENOENT && missing == IfMissing::Skip) return true;
        *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // The checks and the mode change use the open descriptor, so they concern one file even if the
    // path is replaced meanwhile.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = file.string() + " is not a regular file";
        return false;
    }
    const bool loose = ok && (st.st_mode & 077) != 0;
    if (ok && (st.st_mode & 07777) != 0600) ok = ::fchmod(fd, 0600) == 0;
    const int why = errno;
    ::close(fd);
    if (!ok) {
        *error = "cannot make " + file.string() + " private: " + std::strerror(why);
        return false;
    }
    if (loose)
        std::fprintf(stderr, "smashwick-server: %s was open to other users; it is 0600 now\n",
                     file.c_str());
    return true;
}

bool OpenDataDir(const std::filesystem::path& dir, DataDirLock* lock, std::string* error) {
    return MakePrivateDir(dir, error) && DataDirLock::Take(dir, lock, error) &&
           MakePrivateDir(dir / "blobs", error) && MakePrivateDir(dir / "rules", error);
}

bool SweepBlobs(TreeStore& store, const std::filesystem::path& blobDir,
                std::atomic<std::int64_t>* storedBytes, std::string* error) {
    std::unordered_set<std::string> live;
    std::int64_t bytes = 0;
    bool listed = false;
    // On the committer, so that no upload commits a row between the listing and the sweep.
    store.Exclusive([&](TreeReader& reader) {
        StatementScope s(reader.Sql().Prepare("SELECT blob, size FROM objects"));
        int rc;
        while ((rc = s->Step()) == kSqlRow) {
            // A blob in the database has no file to protect, but its size still counts in the
            // total.
            if (!IsDatabaseBlob(s->Text(0))) live.emplace(s->Text(0));
            bytes += s->Int(1);
        }
        listed = rc == kSqlDone;
        if (!listed) *error = reader.Sql().LastError();
        // After a failed query `live` is incomplete, and sweeping by it would delete blobs still
        // in use.
        if (!listed) return;
        std::error_code ec;
        std::size_t removed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(blobDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (live.count(name)) continue;
            // A folder the instances share holds blobs of uploads another instance has not
            // committed yet: only old strays go.
            if (store.Dialect() == SqlDialect::POSTGRES) {
                // A file written 20 minutes ago stays and one of three hours goes; one whose time
                // can't be read stays.
                std::error_code timeError;
                const auto written = std::filesystem::last_write_time(entry.path(), timeError);
                if (timeError ||
                    std::filesystem::file_time_type::clock::now() - written < std::chrono::hours(1))
                    continue;
            }
            std::error_code ignored;
            if (std::filesystem::remove(entry.path(), ignored)) ++removed;
        }
        if (removed > 0)
            std::fprintf(stderr, "smashwick-server: removed %zu storage blobs no object uses\n",
                         removed);
    });
    *storedBytes = bytes;
    return listed;
}

}  // namespace server
