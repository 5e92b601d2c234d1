#include "online/appregistration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"

namespace {

std::string Record(const std::string& app, const char* kind) {
    return app + ";" + std::to_string(engine::Device::LocalTicks()) + ";" + kind + ";\n";
}

std::string Cleaned(const std::string& appToken) {
    std::string cleaned = appToken;
    for (char& c : cleaned) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ';' || u < 0x20 || u == 0x7f) c = '_';
    }
    return cleaned;
}

void Complain(const std::string& what) {
    engine::Log::Warning("APPREGISTRATION: " + what + ": " + std::strerror(errno));
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// -1 when the file is missing, else its size.
long long FileSize(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

}  // namespace

std::filesystem::path APPREGISTRATION::FilePath() {
    return engine::DataDirectory::Path() / fileName;
}

void APPREGISTRATION::Start() {
    InitialLog();
}

void APPREGISTRATION::InitialLog() {
    const std::filesystem::path file = FilePath();
    if (FileSize(file) > 0) return;

    // The line is written and flushed to a temporary first; linking it into place then makes
    // file and line appear together, and never replaces a file a click has just created.
    std::string temp = (file.parent_path() / ".APPREGISTRATION.csv.XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        Complain("cannot create a file in " + file.parent_path().string());
        return;
    }
    const bool written = WriteAll(fd, Record(token, "installed")) && ::fsync(fd) == 0;
    if (!written) Complain("cannot write " + temp);
    ::close(fd);
    if (written) {
        if (::link(temp.c_str(), file.c_str()) != 0) {
            // An empty leftover is replaced; a file with content (a click came first) is kept.
            // Without hard links (some file systems) a rename does the same job.
            const long long size = FileSize(file);
            if (size <= 0 && ::rename(temp.c_str(), file.c_str()) != 0)
                Complain("cannot create " + file.string());
        }
    }
    ::unlink(temp.c_str());
}

void APPREGISTRATION::Log(const std::string& appToken) {
    const std::filesystem::path file = FilePath();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        Complain("cannot open " + file.string());
        return;
    }
    std::string line = Record(Cleaned(appToken), "Cross Promotion");
    // A line cut short by a crash would swallow this record; start a fresh one after it.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
    }
    if (!WriteAll(fd, line)) Complain("cannot append to " + file.string());
    ::close(fd);
    const std::size_t from = line.front() == '\n' ? 1 : 0;
    engine::Log::Info("APPREGISTRATION: " + line.substr(from, line.size() - 1 - from));
}
