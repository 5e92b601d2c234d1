#include "engine/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/platform/persist.h"

namespace engine {

namespace {

std::string OsError(int err) {
    return std::strerror(err);
}

Error FileError(const char* what, const std::filesystem::path& file, int err) {
    return Error{std::string(what) + " " + file.string() + ": " + OsError(err)};
}

// Closes the descriptor on every path out of a function, so early error returns cannot leak it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now and reports the result: close() can be where a delayed write error shows up.
    int Close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

template <class Container>
Result<Container> ReadWhole(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return FileError("cannot open", file, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return FileError("cannot read", file, EISDIR);
    }
    Container bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileError("cannot read", file, errno);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

// The temporary's name only has to be unlikely to collide with another writer's; O_EXCL catches
// the rare collision. It must not come from the seedable game generator, which tests fix.
std::string RandomSuffix() {
    std::uint64_t value = 0;
    // getentropy rather than getrandom: it is the call every C library offers, the web's too.
    if (::getentropy(&value, sizeof value) != 0) {
        std::random_device device;
        value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

Status WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{OsError(errno)};
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return Ok();
}

Status WriteAtomic(const std::filesystem::path& file, const char* data, std::size_t size) {
    if (file.filename().empty()) return Error{"cannot write " + file.string() + ": no file name"};
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";

    std::filesystem::path temporary;
    int rawFd = -1;
    for (int attempt = 0; attempt < 8 && rawFd < 0; ++attempt) {
        temporary = folder / (file.filename().string() + ".tmp-" + RandomSuffix());
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (rawFd < 0 && errno != EEXIST) break;
    }
    if (rawFd < 0) return FileError("cannot create a temporary file for", file, errno);
    FileDescriptor fd(rawFd);

    auto fail = [&](const char* what, int err) -> Status {
        ::unlink(temporary.c_str());
        return Error{std::string(what) + " " + file.string() + ": " + OsError(err)};
    };

    // A replaced file keeps its permissions, so a store the player made private stays private.
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd.Get(), old.st_mode & 07777);
    }
    if (Status written = WriteAll(fd.Get(), data, size); !written) {
        ::unlink(temporary.c_str());
        return Error{"cannot write " + file.string() + ": " + written.ErrorMessage()};
    }
    if (::fsync(fd.Get()) != 0) return fail("cannot flush", errno);
    if (fd.Close() != 0) return fail("cannot write", errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("cannot replace", errno);

    // The rename is only durable once the folder's entry is on disk too. Some file systems
    // cannot sync a folder (EINVAL); the file itself is safe there already.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0 && ::fsync(dir.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        return FileError("written but could not flush the folder of", file, errno);
    }
    PersistDataFolder();
    return Ok();
}

}  // namespace

Result<std::string> ReadTextFile(const std::filesystem::path& file) {
    return ReadWhole<std::string>(file);
}

Result<std::vector<std::uint8_t>> ReadBinaryFile(const std::filesystem::path& file) {
    return ReadWhole<std::vector<std::uint8_t>>(file);
}

Status WriteFileAtomic(const std::filesystem::path& file, const std::string& bytes) {
    return WriteAtomic(file, bytes.data(), bytes.size());
}

Status WriteFileAtomic(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    return WriteAtomic(file, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace engine
