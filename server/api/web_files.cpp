/*
 * Turns a request path into one file of a folder and answers with its bytes, its gzip copy or a
 * 304. Serve runs the chain: ResolveWebPath splits, decodes and checks the path, the file's name
 * gives the content type and caching rule, a .gz copy beside the file may take its place, and Read
 * supplies the ETag that If-None-Match is compared with. Objects come from Open, which stores the
 * canonical root that the containment check relies on. The ETag map is the one state that changes
 * between calls, and the mutex guards it.
 */
#include "server/api/web_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "server/api/http_util.h"
#include "server/core/hash.h"

namespace server {
namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed: where char is signed, a byte above 127 is negative, and
    // std::tolower is undefined for negative values other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The comma-separated entries of a header, trimmed, empty ones dropped.
std::vector<std::string_view> Entries(std::string_view header) {
    std::vector<std::string_view> out;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view entry = Trim(header.substr(0, comma));
        if (!entry.empty()) out.push_back(entry);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return out;
}

// Whether `path` (canonical) lies inside `root` (canonical).
bool Inside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        // A trailing separator of the root reads as an empty last component.
        if (r->empty() && std::next(r) == root.end()) break;
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// The canonical form of `path` when it is a regular file inside `root`; empty otherwise.
fs::path RegularInside(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    // Links are resolved before the containment check, so a link leading out of the folder is
    // judged by its target. A missing file ends here too, with ec set.
    fs::path real = fs::canonical(path, ec);
    if (ec || !Inside(root, real) || !fs::is_regular_file(real, ec) || ec) return {};
    return real;
}

// Length and hex digits are the whole test, so a part made of digits alone, such as 20240131,
// passes just as 3f2a9c1b does.
bool HexPart(std::string_view part) {
    return part.size() >= 8 && part.size() <= 64 &&
           std::all_of(part.begin(), part.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// The path is split at its slashes first and each segment decoded afterwards. An encoded slash
// therefore lands inside a segment, where it is refused, and cannot create a new level.
WebPath ResolveWebPath(const fs::path& root, std::string_view rawPath) {
    WebPath out;
    if (rawPath.empty() || rawPath.front() != '/') {
        out.status = 400;
        return out;
    }
    fs::path rel;
    std::string_view rest = rawPath.substr(1);
    bool folder = rest.empty();
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view raw = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Set before empty segments are skipped, so that doubled slashes keep their meaning:
        // "/a//" still ends as a folder, and so does "/a/", while "/a" does not.
        folder = slash != std::string_view::npos && rest.empty();
        if (raw.empty()) continue;
        std::string segment;
        // Dot segments are tested after decoding, so %2e%2e is caught as well, and before the
        // hidden-name rule below, so they give 400 and not 404. The explicit length 3 keeps the
        // NUL in the searched set.
        if (!PercentDecode(raw, &segment) || segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
            out.status = 400;
            return out;
        }
        if (segment.front() == '.') {
            out.status = 404;
            return out;
        }
        // The segment holds no slash by now, so this appends; an absolute path on the right would
        // replace rel.
        rel /= segment;
    }
    if (folder) rel /= "index.html";
    // A folder named without its closing slash is not a regular file and so ends as 404; there is
    // no redirect.
    out.file = RegularInside(root, root / rel);
    if (out.file.empty()) out.status = 404;
    return out;
}

std::string WebContentType(std::string_view fileName) {
    static const std::map<std::string, std::string, std::less<>> types = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/vnd.microsoft.icon"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".data", "application/octet-stream"},
    };
    // The last dot decides: "app.js.map" is looked up as ".map", and Lower lets "A.PNG" match
    // ".png".
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        auto it = types.find(Lower(fileName.substr(dot)));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

bool IsHashedName(std::string_view fileName) {
    // Every part of the name but the last (the extension), split at '.', '-' and '_'.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    // For "game.3f2a9c1b.js" the stem is "game.3f2a9c1b"; "game" fails the length test and
    // "3f2a9c1b", eight hex digits, passes.
    std::string_view stem = fileName.substr(0, dot);
    while (!stem.empty()) {
        const std::size_t cut = stem.find_first_of(".-_");
        if (HexPart(stem.substr(0, cut))) return true;
        if (cut == std::string_view::npos) break;
        stem.remove_prefix(cut + 1);
    }
    return false;
}

bool AcceptsGzip(std::string_view acceptEncoding) {
    for (std::string_view entry : Entries(acceptEncoding)) {
        const std::size_t semi = entry.find(';');
        const std::string name = Lower(Trim(entry.substr(0, semi)));
        if (name != "gzip" && name != "x-gzip" && name != "*") continue;
        // An entry without a q counts as 1. "br, gzip;q=0" gives false: br is skipped and gzip is
        // refused by its q.
        double q = 1;
        for (std::string_view params = semi == std::string_view::npos ? "" : entry.substr(semi + 1);
             !params.empty();) {
            const std::size_t next = params.find(';');
            std::string_view param = Trim(params.substr(0, next));
            if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
                q = std::strtod(std::string(param.substr(2)).c_str(), nullptr);
            if (next == std::string_view::npos) break;
            params.remove_prefix(next + 1);
        }
        if (q > 0) return true;
    }
    return false;
}

bool NoneMatchHits(std::string_view ifNoneMatch, std::string_view etag) {
    for (std::string_view entry : Entries(ifNoneMatch)) {
        if (entry == "*") return true;
        // Dropping the weak mark makes W/"abc" match the strong tag "abc", which suits a cache
        // that weakened the tag on its way.
        if (entry.substr(0, 2) == "W/") entry.remove_prefix(2);
        if (entry == etag) return true;
    }
    return false;
}

std::unique_ptr<WebFiles> WebFiles::Open(const fs::path& root, std::string* error) {
    std::error_code ec;
    fs::path real = fs::canonical(root, ec);
    if (ec || !fs::is_directory(real, ec)) {
        if (error) *error = "the web folder " + root.string() + " is not a folder";
        return nullptr;
    }
    return std::unique_ptr<WebFiles>(new WebFiles(std::move(real)));
}

// With wantBytes false and a cached tag still current, this returns true and leaves *bytes
// untouched; otherwise the file is read. The lock is not held while reading or hashing, so two
// threads may digest the same new file at once, each storing its own result.
bool WebFiles::Read(const fs::path& file, std::string* bytes, std::string* etag, bool wantBytes) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return false;
    // Size and time are taken before the bytes. A file rewritten during the read is stored under
    // its older time, so the next call sees the difference and digests it again.
    const auto time = fs::last_write_time(file, ec);
    if (ec) return false;
    bool known = false;
    {
        std::lock_guard lock(mutex);
        auto it = etags.find(file);
        if (it != etags.end() && it->second.size == size && it->second.time == time) {
            *etag = it->second.etag;
            known = true;
        }
    }
    if (known && !wantBytes) return true;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open sets the fail bit without the end-of-file bit, which can happen even though
    // the size and time were readable.
    if (!in && !in.eof()) return false;
    *bytes = std::move(text).str();
    if (known) return true;
    *etag = "\"" + Base64(Sha1(*bytes)) + "\"";
    std::lock_guard lock(mutex);
    etags[file] = {bytes->size(), time, *etag};
    return true;
}

void WebFiles::Serve(const Request& req, Response& res) {
    Serve(req, res, RawPath(req));
}

void WebFiles::Serve(const Request& req, Response& res, std::string_view rawPath) {
    res.route = "web";
    if (req.method != "GET") {
        res.SetHeader("Allow", "GET, HEAD");
        SendError(res, 405, "These pages are only read (GET or HEAD)");
        return;
    }
    WebPath found = ResolveWebPath(root, rawPath);
    if (found.status == 400) {
        SendError(res, 400, "Malformed path");
        return;
    }
    if (found.status != 0) {
        SendError(res, 404, "Not found");
        return;
    }
    const std::string name = found.file.filename().string();
    const std::string type = WebContentType(name);
    const bool html = type.rfind("text/html", 0) == 0;
    // A page and the unhashed names a page loads are asked for again each time (cheaply, as a
    // 304), so that a new build's page never meets the old build's code.
    res.SetHeader("Cache-Control",
                  !html && IsHashedName(name) ? "public, max-age=31536000, immutable" : "no-cache");
    fs::path chosen = found.file;
    // The copy passes the same containment check, since it may be a link of its own. The content
    // type stays that of the plain name, so app.js.gz goes out as JavaScript with a gzip encoding.
    const fs::path packed = RegularInside(root, fs::path(found.file.string() + ".gz"));
    const bool gzip = !packed.empty() && AcceptsGzip(req.Header("Accept-Encoding"));
    // Sent whenever a packed copy exists, even if the plain file is chosen, so that shared caches
    // keep the two forms apart.
    if (!packed.empty()) res.SetHeader("Vary", "Accept-Encoding");
    if (gzip) chosen = packed;
    std::string bytes, etag;
    if (!Read(chosen, &bytes, &etag, false)) {
        SendError(res, 404, "Not found");
        return;
    }
    res.SetHeader("ETag", etag);
    if (req.HasHeader("If-None-Match") && NoneMatchHits(req.Header("If-None-Match"), etag)) {
        res.status = 304;
        return;
    }
    // The first Read leaves bytes empty when the tag came from the map, so the body is loaded only
    // now, after the 304 check. An empty file passes here as well and is merely read again.
    if (bytes.empty() && !Read(chosen, &bytes, &etag, true)) {
        SendError(res, 404, "Not found");
        return;
    }
    // The second Read may have met a changed file and made a new tag, so the header is set again
    // to match the bytes sent.
    res.SetHeader("ETag", etag);
    if (gzip) res.SetHeader("Content-Encoding", "gzip");
    res.status = 200;
    res.SetContent(std::move(bytes), type);
}

}  // namespace server
