/*
 * Holds one process-wide data folder, chosen either by Set or, on the first Path call, from the
 * environment. Whichever way it is settled, the folder is created and the log is pointed at it.
 * Resolve builds on Path, so resolving a name can itself trigger that first choice; calling Set
 * before then keeps the default folder from being created.
 */
#include "engine/platform/data_directory.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "engine/platform/log.h"

namespace engine {

namespace {

constexpr std::size_t kMaxFileNameBytes = 255;

struct DirectoryState {
    std::mutex mutex;
    std::filesystem::path path;
    bool known = false;
};

DirectoryState& State() {
    static DirectoryState state;
    return state;
}

std::filesystem::path DefaultPath() {
    // Relative XDG values are to be ignored, as the base-directory convention says.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / "smashwick2";
    }
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "smashwick2";
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    return (ec ? std::filesystem::path(".") : here) / "smashwick-data";
}

// A failure is logged, not returned, so Path and Set carry on with a folder that may not exist.
void Create(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) Log::Error("cannot create the data directory " + dir.string() + ": " + ec.message());
}

}  // namespace

const std::filesystem::path& DataDirectory::Path() {
    DirectoryState& s = State();
    bool settled = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.known) {
            s.path = DefaultPath();
            s.known = true;
            settled = true;
        }
    }
    // Done after the lock is released, and only by the call that made the choice. The folder must
    // exist before the log tries to open its file there.
    if (settled) {
        Create(s.path);
        Log::SetDirectory(s.path);
    }
    return s.path;
}

void DataDirectory::Set(const std::filesystem::path& dir) {
    DirectoryState& s = State();
    std::error_code ec;
    // Absolute, so a later change of the working folder cannot move the game's files.
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) absolute = dir;
    {
        std::lock_guard lock(s.mutex);
        s.path = absolute.lexically_normal();
        s.known = true;
    }
    Create(s.path);
    Log::SetDirectory(s.path);
}

std::optional<std::filesystem::path> DataDirectory::Resolve(const std::string& fileName) {
    // The limit counts bytes, so names with multi-byte UTF-8 characters reach it sooner.
    if (fileName.empty() || fileName.size() > kMaxFileNameBytes) return std::nullopt;
    if (fileName == "." || fileName == "..") return std::nullopt;
    for (char c : fileName) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return Path() / fileName;
}

}  // namespace engine
