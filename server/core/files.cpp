#include "server/core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace server {

bool WriteNewFile(const std::filesystem::path& file, const std::string& text, std::string* error) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        *error = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(file.c_str());
    }
    return ok;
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
        while ((rc = s->Step()) == SQLITE_ROW) {
            live.emplace(s->Text(0));
            bytes += s->Int(1);
        }
        listed = rc == SQLITE_DONE;
        if (!listed) *error = reader.Sql().LastError();
        if (!listed) return;
        std::error_code ec;
        std::size_t removed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(blobDir, ec)) {
            const std::string name = entry.path().filename().string();
            if (live.count(name)) continue;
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
