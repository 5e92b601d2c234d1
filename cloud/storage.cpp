#include "cloud/storage.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "cloud/auth.h"
#include "cloud/json.h"
#include "cloud/url.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"

namespace cloud {

class StorageCore {
  public:
    std::string origin;
    std::string bucket;
    StorageOptions options;

    std::string BucketUrl() const { return origin + "/v0/b/" + PercentEncode(bucket) + "/o"; }

    HttpRequest MakeRequest(std::string method, std::string url) const {
        HttpRequest r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.connectTimeout = options.connectTimeout;
        // The short limit suits metadata and deletion; uploads and downloads replace it with
        // transferTimeout after this call.
        r.timeout = options.requestTimeout;
        if (!options.adminToken.empty())
            r.headers.emplace_back("Authorization", "Bearer " + options.adminToken);
        return r;
    }

    // Through the credential holder, which waits for the player's token and adds it.
    void Send(HttpRequest r, std::function<void(HttpResponse)> done, bool watched = true) const {
        SendWithAuth(options.adminToken.empty() ? options.auth : nullptr, options.transport,
                     std::move(r), AuthPlacement::BEARER, watched, std::move(done));
    }
};

namespace {

// The common end of the operations: a failure is logged even if the caller passed no callback, and
// an empty callback is skipped.
void Report(const std::string& what, const StorageCallback& done, StorageResult result) {
    if (!result.ok) engine::Log::Warning("cloud: " + what + " failed: " + result.error);
    if (done) done(result);
}

void FailStorageLater(std::string what, StorageCallback done, std::string error) {
    WorkerPool::Shared().Post(
        [what = std::move(what), done = std::move(done), error = std::move(error)] {
            Report(what, done, {false, error, {}, 0});
        });
}

std::string RandomToken(std::size_t length) {
    // The generator is shared by threads: uploads draw from it on pool workers, downloads on the
    // thread that calls GetFileAsync.
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* chars = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::lock_guard lock(mutex);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += chars[rng() % 36];
    return out;
}

// Accepts a number as well as a string, so a size sent as 42 or as "42" gives the same text. A
// missing field or one of another kind gives "". The caller must pass an object, which
// ParseStorageMetadata checks first.
std::string TextOf(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return "";
}

}  // namespace

StorageMetadata ParseStorageMetadata(const nlohmann::json& j) {
    StorageMetadata m;
    if (!j.is_object()) return m;
    m.name = TextOf(j, "name");
    m.bucket = TextOf(j, "bucket");
    m.generation = TextOf(j, "generation");
    m.contentType = TextOf(j, "contentType");
    std::string size = TextOf(j, "size");
    // A size that is missing or does not convert leaves the default of 0.
    if (auto n = Variant(size).ToInt64()) m.size = *n;
    m.timeCreated = TextOf(j, "timeCreated");
    m.updated = TextOf(j, "updated");
    m.md5Hash = TextOf(j, "md5Hash");
    auto custom = j.find("metadata");
    // Custom entries that are not strings are skipped one by one; the rest are still kept.
    if (custom != j.end() && custom->is_object())
        for (auto it = custom->begin(); it != custom->end(); ++it)
            if (it->is_string()) m.custom[it.key()] = it->get<std::string>();
    return m;
}

// Each delimiter carries its own leading "\r\n", which belongs to the delimiter and not to the
// part before it, so the file's bytes arrive unchanged. The order is fixed: PutFileAsync relies on
// nothing but the closing delimiter following the bytes.
std::string MultipartBody(const std::string& boundary, const std::string& metadataJson,
                          const std::string& contentType, const std::string& bytes) {
    std::string body;
    // The extra 256 leaves room for the delimiters and part headers, so a large file is normally
    // appended without a second allocation.
    body.reserve(bytes.size() + metadataJson.size() + 256);
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
    body += metadataJson;
    body += "\r\n--" + boundary + "\r\nContent-Type: " + contentType + "\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// ---- StorageReference

StorageReference StorageReference::Child(const std::string& path) const {
    StorageReference r = *this;
    for (auto& step : SplitPath(path)) r.path_.push_back(std::move(step));
    return r;
}

StorageReference StorageReference::Parent() const {
    StorageReference r = *this;
    // The parent of the root is the root itself, since pop_back on an empty vector is undefined.
    if (!r.path_.empty()) r.path_.pop_back();
    return r;
}

StorageReference StorageReference::Root() const {
    return StorageReference(core_, {});
}

std::string StorageReference::ObjectName() const {
    std::string out;
    // The separator is left out while out is empty, so "scenes", "x", "Data" gives "scenes/x/Data"
    // with no leading "/".
    for (const auto& p : path_) out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string StorageReference::FullPath() const {
    return "/" + ObjectName();
}

std::string StorageReference::Name() const {
    return path_.empty() ? "" : path_.back();
}

std::string StorageReference::Bucket() const {
    return core_ ? core_->bucket : "";
}

std::string StorageReference::ToString() const {
    if (!core_) return "";
    return core_->BucketUrl() + "/" + PercentEncode(ObjectName());
}

void StorageReference::PutFileAsync(const std::filesystem::path& localFile,
                                    const std::string& contentType,
                                    const std::map<std::string, std::string>& custom,
                                    ProgressCallback progress, StorageCallback done) const {
    std::string what = "upload of " + localFile.filename().string() + " to " + FullPath();
    if (!core_)
        return FailStorageLater(what, std::move(done),
                                "no storage: the reference comes from no root");
    if (path_.empty())
        return FailStorageLater(what, std::move(done), "an upload needs an object path");
    auto core = core_;
    std::string name = ObjectName();
    // Reading the file happens on the worker too: the game thread never waits for the disk.
    WorkerPool::Shared().Post([core, name, localFile, contentType, custom, what,
                               progress = std::move(progress), done = std::move(done)] {
        std::ifstream in(localFile, std::ios::binary);
        std::ostringstream bytesStream;
        if (!in || !(bytesStream << in.rdbuf())) {
            // An empty file makes rdbuf() fail as well; only a missing file is an error.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(localFile, ec))
                return Report(what, done, {false, "cannot read " + localFile.string(), {}});
        }
        std::string bytes = bytesStream.str();
        nlohmann::json meta{
            {"name", name},
            {"contentType", contentType.empty() ? "application/octet-stream" : contentType}};
        if (!custom.empty()) meta["metadata"] = custom;
        std::string boundary = "smashwick-" + RandomToken(24);
        std::string metaJson = meta.dump();
        HttpRequest r =
            core->MakeRequest("POST", core->BucketUrl() + "?" + BuildQuery({{"name", name}}));
        r.timeout = core->options.transferTimeout;
        r.headers.emplace_back("X-Upload-Protocol", "multipart");
        r.headers.emplace_back("Content-Type", "multipart/related; boundary=" + boundary);
        std::size_t prefix =
            MultipartBody(boundary, metaJson, meta["contentType"].get<std::string>(), "").size() -
            (std::string("\r\n--") + boundary + "--\r\n").size();
        r.body = MultipartBody(boundary, metaJson, meta["contentType"].get<std::string>(), bytes);
        std::uint64_t total = bytes.size();
        auto reported = std::make_shared<std::uint64_t>(UINT64_MAX);
        if (progress) {
            r.progress = [progress, prefix, total, reported](std::uint64_t sent, std::uint64_t,
                                                             std::uint64_t, std::uint64_t) {
                std::uint64_t fileBytes =
                    sent > prefix ? std::min<std::uint64_t>(sent - prefix, total) : 0;
                if (fileBytes != *reported) {
                    *reported = fileBytes;
                    progress(fileBytes, total);
                }
                return true;
            };
        }
        const bool watched = static_cast<bool>(done);
        core->Send(
            std::move(r),
            [what, done, progress, total, reported](HttpResponse resp) {
                StorageResult result;
                result.status = resp.status;
                result.ok = resp.Ok();
                if (!result.ok) {
                    result.error = resp.Describe();
                } else {
                    if (progress && *reported != total) progress(total, total);
                    if (auto j = ParseJson(resp.body)) result.metadata = ParseStorageMetadata(*j);
                }
                Report(what, done, result);
            },
            watched);
    });
}

void StorageReference::GetFileAsync(const std::filesystem::path& localFile,
                                    ProgressCallback progress, StorageCallback done) const {
    std::string what = "download of " + FullPath() + " to " + localFile.filename().string();
    if (!core_)
        return FailStorageLater(what, std::move(done),
                                "no storage: the reference comes from no root");
    if (path_.empty())
        return FailStorageLater(what, std::move(done), "a download needs an object path");
    if (localFile.filename().empty())
        return FailStorageLater(what, std::move(done), "the target names no file");
    // The temporary lives in the target's folder so that the final rename stays on one disk.
    std::filesystem::path temp = localFile;
    temp.replace_filename("." + localFile.filename().string() + "." + RandomToken(8) + ".part");
    auto out = std::make_shared<std::ofstream>(temp, std::ios::binary | std::ios::trunc);
    if (!*out) return FailStorageLater(what, std::move(done), "cannot write " + temp.string());
    auto limit = core_->options.maxDownloadBytes;
    auto received = std::make_shared<std::uint64_t>(0);
    auto failure = std::make_shared<std::string>();
    HttpRequest r = core_->MakeRequest("GET", ToString() + "?alt=media");
    r.timeout = core_->options.transferTimeout;
    r.sink = [out, received, failure, limit](std::string_view chunk) {
        *received += chunk.size();
        if (*received > limit) {
            *failure = "the object is larger than the limit of " + std::to_string(limit) + " bytes";
            return false;
        }
        out->write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!*out) {
            *failure = "cannot write the downloaded bytes (disk full?)";
            return false;
        }
        return true;
    };
    r.progress = [progress, failure, limit](std::uint64_t, std::uint64_t, std::uint64_t got,
                                            std::uint64_t total) {
        if (total > limit) {
            *failure = "the object is larger than the limit of " + std::to_string(limit) + " bytes";
            return false;
        }
        if (progress && got > 0) progress(got, total);
        return true;
    };
    core_->Send(std::move(r), [what, done, out, temp, localFile, failure](HttpResponse resp) {
        StorageResult result;
        result.status = resp.status;
        out->close();
        std::error_code ec;
        if (!failure->empty()) {
            result.error = *failure;
        } else if (!resp.Ok()) {
            result.error = resp.Describe();
        } else if (!*out) {
            result.error = "cannot finish writing " + temp.string();
        } else {
            std::filesystem::rename(temp, localFile, ec);
            if (ec)
                result.error = "cannot move the download into place: " + ec.message();
            else
                result.ok = true;
        }
        if (!result.ok) std::filesystem::remove(temp, ec);
        Report(what, done, result);
    });
}

void StorageReference::DeleteAsync(StorageCallback done) const {
    std::string what = "deletion of " + FullPath();
    if (!core_)
        return FailStorageLater(what, std::move(done),
                                "no storage: the reference comes from no root");
    const bool watched = static_cast<bool>(done);
    core_->Send(
        core_->MakeRequest("DELETE", ToString()),
        [what, done](HttpResponse resp) {
            Report(what, done, {resp.Ok(), resp.Ok() ? "" : resp.Describe(), {}});
        },
        watched);
}

void StorageReference::GetMetadataAsync(StorageCallback done) const {
    std::string what = "metadata of " + FullPath();
    if (!core_)
        return FailStorageLater(what, std::move(done),
                                "no storage: the reference comes from no root");
    core_->Send(core_->MakeRequest("GET", ToString()), [what, done](HttpResponse resp) {
        StorageResult result;
        result.status = resp.status;
        if (!resp.Ok()) {
            result.error = resp.Describe();
        } else if (auto j = ParseJson(resp.body, &result.error)) {
            result.ok = true;
            result.metadata = ParseStorageMetadata(*j);
        } else {
            result.error = "malformed answer: " + result.error;
        }
        Report(what, done, result);
    });
}

// ---- Storage

engine::Result<Storage> Storage::FromUrl(const std::string& url, StorageOptions options) {
    auto parsed = ParseUrl(url);
    if (!parsed) return engine::Error{parsed.ErrorMessage()};
    auto steps = SplitPath(parsed.Value().path);
    // Exactly three steps are accepted, so an address that goes on to "/o" or an object is refused
    // instead of being cut short.
    if (steps.size() != 3 || steps[0] != "v0" || steps[1] != "b")
        return engine::Error{"malformed storage URL \"" + url +
                             "\": expected http://host/v0/b/<bucket>"};
    Storage s;
    s.core_ = std::make_shared<StorageCore>();
    s.core_->origin = parsed.Value().Origin();
    // Kept decoded, because BucketUrl encodes it again; storing the encoded form would encode its
    // percent signs twice.
    s.core_->bucket = PercentDecode(steps[2]);
    s.core_->options = std::move(options);
    // Filled in once here, so the reference methods can use the transport without testing it for
    // null.
    if (!s.core_->options.transport) s.core_->options.transport = DefaultTransport();
    return s;
}

StorageReference Storage::Root() const {
    // On a default-constructed Storage the core is null; the reference is then not Valid, and its
    // operations report an error through the callback instead of crashing.
    return StorageReference(core_, {});
}

}  // namespace cloud
