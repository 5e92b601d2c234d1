#pragma once
// The web build as static files under `/`: a request path resolved inside one folder (never
// outside it, whatever the path or the folder's links say), its content type, the gzip copy
// beside it when the browser takes gzip, strong ETags and the caching rule of each name.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "server/http/message.h"

namespace server {

// The file a raw (still escaped) request path names inside `root` (canonical), or a status:
// 404 when there is no such regular file inside the folder, 400 when the path is malformed
// (a bad escape, an encoded slash or backslash, a NUL, a `.` or `..` segment). A path ending in
// `/` names that folder's index.html. Names that start with a dot are never served.
struct WebPath {
    int status = 0;  // 0: found
    std::filesystem::path file;
};
WebPath ResolveWebPath(const std::filesystem::path& root, std::string_view rawPath);

// "application/wasm" for .wasm and so on; application/octet-stream for names not in the table.
std::string WebContentType(std::string_view fileName);
// Whether a name carries a content hash ("game.3f2a9c1b.js", "chunk-0a1b2c3d4e.wasm"): such a
// file never changes under its name, and browsers may keep it for a year.
bool IsHashedName(std::string_view fileName);
// Whether an Accept-Encoding header takes gzip (a gzip or * entry whose q is not 0).
bool AcceptsGzip(std::string_view acceptEncoding);
// Whether an If-None-Match header matches `etag` (a quoted strong tag), by the weak comparison
// that header uses.
bool NoneMatchHits(std::string_view ifNoneMatch, std::string_view etag);

// Answers GET and HEAD for the files of one folder. Reads files, so it runs on a worker.
class WebFiles {
  public:
    // `root` must be a folder; *error says why not.
    static std::unique_ptr<WebFiles> Open(const std::filesystem::path& root, std::string* error);

    void Serve(const Request& req, Response& res);
    // The same for a folder mounted below a prefix: `rawPath` is the request's path with the
    // prefix taken off (still escaped, starting with '/').
    void Serve(const Request& req, Response& res, std::string_view rawPath);
    const std::filesystem::path& Root() const { return root; }

  private:
    explicit WebFiles(std::filesystem::path root) : root(std::move(root)) {}
    // Reads `file` whole, with its ETag; false when it cannot be read.
    bool Read(const std::filesystem::path& file, std::string* bytes, std::string* etag,
              bool wantBytes);

    std::filesystem::path root;
    // ETags by file, kept while the file's size and time are the same, so that a revalidation
    // (the common request: every load asks for index.html again) costs a stat, not a digest.
    struct Known {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::string etag;
    };
    std::mutex mutex;
    std::map<std::filesystem::path, Known> etags;
};

}  // namespace server
