/*
 * Checks web links and local files before handing them to an external opener, and records what was
 * opened or refused. OpenLink and OpenLocalFile each apply their own test, then go on to Refuse or
 * to HandOver. Launching is off until SetLaunching turns it on; until then an accepted target is
 * only logged and recorded. The switch, the chosen program and both records sit in one state
 * object behind a mutex.
 */
#include "engine/platform/open_link.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>

#include "engine/platform/data_directory.h"
#include "engine/platform/log.h"
#include "engine/platform/open_link_launch.h"

namespace engine {

namespace {

constexpr std::size_t kShownBytes = 200;

struct OpenerState {
    std::mutex mutex;
    bool launching = false;
    std::optional<std::filesystem::path> program;
    std::vector<std::string> opened;
    std::vector<std::string> refused;
};

OpenerState& State() {
    static OpenerState state;
    return state;
}

// Cuts by bytes, so a 250-byte text becomes 203 bytes including the dots.
std::string Shown(const std::string& text) {
    std::string shown = text.size() > kShownBytes ? text.substr(0, kShownBytes) + "..." : text;
    for (char& c : shown) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';  // keeps the log one line per entry
    }
    return shown;
}

void Refuse(const std::string& what, const std::string& why) {
    Log::Warning("refused to open '" + Shown(what) + "': " + why);
    std::lock_guard lock(State().mutex);
    State().refused.push_back(Shown(what));
}

std::optional<std::filesystem::path> ChosenProgram() {
    std::lock_guard lock(State().mutex);
    return State().program;
}

bool HandOver(const std::string& target) {
    bool launching;
    {
        // The flag is copied and the lock released at once, because ChosenProgram takes the same
        // non-recursive mutex. A failed launch returns false and leaves no entry in the opened
        // list.
        std::lock_guard lock(State().mutex);
        launching = State().launching;
    }
    if (launching && !LaunchOpener(target, ChosenProgram(), Shown(target))) return false;
    Log::Info(std::string(launching ? "opened " : "recorded, not launched: ") + Shown(target));
    std::lock_guard lock(State().mutex);
    State().opened.push_back(target);
    return true;
}

// Compares whole path components, so /data/game2/x is not inside /data/game although the text
// begins alike. The directory itself does not count as inside. Both paths must already be
// resolved, since ".." is not interpreted here.
bool IsInside(const std::filesystem::path& file, const std::filesystem::path& dir) {
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        if (d->empty() && std::next(d) == dir.end()) break;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return f != file.end();
}

}  // namespace

bool LinkOpener::IsOpenableUrl(const std::string& url) {
    if (url.empty() || url.size() > kMaxUrlBytes) return false;
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        // Rejects spaces, control characters and every non-ASCII byte, so such characters must
        // arrive percent-encoded.
        if (u <= 0x20 || u >= 0x7f) return false;
        if (std::strchr("\"'<>\\`", c)) return false;
    }
    std::size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    std::size_t hostStart = colon + 3;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(
        hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    std::size_t at = authority.rfind('@');
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    return !host.empty() && host.front() != '.' && host.front() != '-';
}

bool OpenLink(const std::string& url) {
    if (!LinkOpener::IsOpenableUrl(url)) {
        Refuse(url, "only absolute http(s) links are opened");
        return false;
    }
    return HandOver(url);
}

bool OpenLocalFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::canonical(DataDirectory::Path(), ec);
    if (ec) {
        Refuse(file.string(), "the data directory is not there");
        return false;
    }
    std::filesystem::path absolute = file.is_absolute() ? file : DataDirectory::Path() / file;
    // Resolves symbolic links and ".." before the containment test, so neither can lead out of the
    // directory unnoticed. Unlike canonical, it accepts a missing tail, which leaves absent files
    // to the next check.
    std::filesystem::path real = std::filesystem::weakly_canonical(absolute, ec);
    if (ec || !IsInside(real, dir)) {
        Refuse(file.string(), "not a file of the data directory");
        return false;
    }
    if (!std::filesystem::is_regular_file(real, ec)) {
        Refuse(file.string(), "no such file");
        return false;
    }
    // Passes on the resolved path that was checked, not the caller's spelling.
    return HandOver(real.string());
}

void LinkOpener::SetLaunching(bool launch) {
    std::lock_guard lock(State().mutex);
    State().launching = launch;
}

bool LinkOpener::Launching() {
    std::lock_guard lock(State().mutex);
    return State().launching;
}

void LinkOpener::SetProgram(const std::filesystem::path& program) {
    std::lock_guard lock(State().mutex);
    State().program = program;
}

const std::vector<std::string>& LinkOpener::Opened() {
    return State().opened;
}

// Entries are in their shortened, cleaned form, whereas Opened holds complete targets.
const std::vector<std::string>& LinkOpener::Refused() {
    return State().refused;
}

}  // namespace engine
