// Client of the hosted file storage: objects addressed by path below a bucket, uploaded from
// and downloaded to local files.
//
//   auto storage = cloud::Storage::FromUrl("http://127.0.0.1:8787/v0/b/smashwick");
//   auto data = storage.Value().Root().Child("scenes/" + name + "/Data");
//   data.PutFileAsync(localFile, ".txt", {{"Device", device}}, nullptr, done);
//
// Progress and completion callbacks run on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/transport.h"
#include "engine/platform/result.h"

namespace cloud {

class Auth;

struct StorageOptions {
    std::shared_ptr<Transport> transport;  // null: DefaultTransport()
    std::string adminToken;                // "Authorization: Bearer"; never logged
    // The player's credential, sent as "Authorization: Bearer <token>" on every request (see
    // cloud/auth.h) unless an admin token takes that header; null: none.
    std::shared_ptr<Auth> auth;
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};    // metadata and delete
    std::chrono::milliseconds transferTimeout{120000};  // uploads and downloads
    std::uint64_t maxDownloadBytes = 16u << 20;         // larger objects are refused
};

struct StorageMetadata {
    std::string name;  // the object's path without a leading "/"
    std::string bucket;
    std::string generation;
    std::string contentType;
    std::int64_t size = 0;
    std::string timeCreated, updated;  // RFC 3339
    std::string md5Hash;               // base64
    std::map<std::string, std::string> custom;
};

struct StorageResult {
    bool ok = false;
    std::string error;         // "" when ok
    StorageMetadata metadata;  // uploads and metadata reads
    // The HTTP status of the answer, 0 when none came: a 404 tells an object that is not there
    // from a connection that failed.
    int status = 0;
};

using StorageCallback = std::function<void(const StorageResult&)>;
// Bytes of the file moved so far and the file's size (0 while unknown).
using ProgressCallback = std::function<void(std::uint64_t transferred, std::uint64_t total)>;

class StorageCore;

class StorageReference {
  public:
    StorageReference() = default;

    StorageReference Child(const std::string& path) const;  // "a/b" steps twice
    StorageReference Parent() const;
    StorageReference Root() const;
    std::string FullPath() const;  // "/scenes/x/Data", "/" at the root
    std::string Name() const;      // the last step, "" at the root
    std::string Bucket() const;
    std::string ToString() const;  // the object's address
    bool Valid() const { return core_ != nullptr; }

    // Uploads the file in one multipart request with its content type and custom metadata.
    void PutFileAsync(const std::filesystem::path& localFile, const std::string& contentType,
                      const std::map<std::string, std::string>& custom, ProgressCallback progress,
                      StorageCallback done) const;
    // Downloads into a temporary file beside `localFile` and renames it over the target only
    // on success: a failed download leaves the target as it was and no temporary behind.
    void GetFileAsync(const std::filesystem::path& localFile, ProgressCallback progress,
                      StorageCallback done) const;
    void DeleteAsync(StorageCallback done) const;
    void GetMetadataAsync(StorageCallback done) const;

    friend bool operator==(const StorageReference& a, const StorageReference& b) {
        return a.core_ == b.core_ && a.path_ == b.path_;
    }

  private:
    StorageReference(std::shared_ptr<StorageCore> core, std::vector<std::string> path)
        : core_(std::move(core)), path_(std::move(path)) {}
    std::string ObjectName() const;

    std::shared_ptr<StorageCore> core_;
    std::vector<std::string> path_;
    friend class Storage;
};

class Storage {
  public:
    Storage() = default;
    // "http://host:port/v0/b/<bucket>"; anything else is an error naming the problem.
    static engine::Result<Storage> FromUrl(const std::string& url, StorageOptions options = {});

    StorageReference Root() const;
    StorageReference GetReference(const std::string& path) const { return Root().Child(path); }

  private:
    std::shared_ptr<StorageCore> core_;
};

// Reads the metadata JSON of the storage protocol.
StorageMetadata ParseStorageMetadata(const nlohmann::json& j);
// The multipart/related body of an upload: JSON metadata, then the bytes.
std::string MultipartBody(const std::string& boundary, const std::string& metadataJson,
                          const std::string& contentType, const std::string& bytes);

}  // namespace cloud
