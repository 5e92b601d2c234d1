// The file storage endpoints: upload (multipart/related or plain), download, metadata, delete.
// Blobs live in files named by generated ids, never by the object name; the metadata row that
// points at a blob is committed only after the blob is complete on disk. With --blob-store
// database the bytes are a row of the `blobs` table instead, written and deleted in the same
// transaction as the metadata row; an object's blob id says which of the two holds it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/api/limits.h"
#include "server/core/files.h"
#include "server/core/hash.h"
#include "server/core/moderation.h"
#include "server/core/scene_records.h"

namespace server {
namespace {

// Every error of these endpoints goes out through here, so the status code and the code inside the
// JSON body agree.
void StorageError(Response& res, int code, const std::string& message) {
    SendJson(res, code, Json{{"error", {{"code", code}, {"message", message}}}});
}

// Draws two 64-bit numbers and prints each as 16 zero-padded hex digits, so an id has a fixed 32
// characters; the 33rd byte of the buffer is for the terminating null. The generator is per
// thread, so concurrent uploads need no lock around it.
std::string NewBlobId() {
    static thread_local std::mt19937_64 random(std::random_device{}());
    char out[33];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return out;
}

// Accepts 1 to 1024 bytes (bytes, not characters) of valid UTF-8 without control characters.
// Slashes and dots pass, since a name is a database key and is not turned into a file path.
bool ValidObjectName(const std::string& name) {
    if (name.empty() || name.size() > 1024 || !IsValidUtf8(name)) return false;
    for (char ch : name) {
        // Without the cast, a UTF-8 byte of 0x80 or more would be negative where char is signed,
        // and the test below would refuse it as a control character.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// "scenes/*/Data": '*' stands for one segment, "**" for any rest.
bool MatchPattern(const std::string& pattern, const std::string& name) {
    Path p, n;
    std::string why;
    // Keeps empty segments: "a//b" gives "a", "", "b". The loop runs while i equals the size as
    // well, so "a/" gives "a" and a final "".
    auto split = [](const std::string& s) {
        std::vector<std::string> out;
        std::size_t i = 0;
        while (i <= s.size()) {
            std::size_t next = s.find('/', i);
            if (next == std::string::npos) next = s.size();
            out.push_back(s.substr(i, next - i));
            i = next + 1;
        }
        return out;
    };
    p = split(pattern);
    n = split(name);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == "**") return true;
        if (i >= n.size()) return false;
        if (p[i] != "*" && p[i] != n[i]) return false;
    }
    return p.size() == n.size();
}

// The first pattern that matches decides, so in the options a narrow pattern has to stand before a
// broader one that covers the same names.
std::size_t LimitFor(const ServerOptions& o, const std::string& name) {
    for (const auto& l : o.storageLimits)
        if (MatchPattern(l.pattern, name)) return l.maxBytes;
    return o.defaultStorageLimit;
}

// The CRC-32 that PNG chunks carry, computed bit by bit without a table. That is cheap enough here
// because SanePng feeds it 17 bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Checks the signature and the IHDR chunk and nothing after them; the picture data is not decoded.
// The 33 bytes it needs are 8 of signature, 4 of length, 4 of type, 13 of header data and 4 of
// CRC, so the size test has to come before the fixed offsets below are read.
bool SanePng(const std::string& bytes) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // PNG stores integers with the high byte first. Each byte is widened to unsigned before the
    // shift, because a plain byte would become a signed int and a shift by 24 could reach its sign
    // bit.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(p[at]) << 24) | (std::uint32_t(p[at + 1]) << 16) |
               (std::uint32_t(p[at + 2]) << 8) | p[at + 3];
    };
    // The first chunk has to be IHDR with exactly 13 bytes of data; the offsets used from here on
    // depend on that layout.
    if (be32(8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    std::uint32_t width = be32(16), height = be32(20);
    int depth = p[24], color = p[25];
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    bool depthOk = false;
    // The bit depths allowed depend on the color type: 8 is fine for each of them, while 16 is
    // refused for type 3 and 4 is refused for type 2.
    switch (color) {
        case 0:
            depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
            break;
        case 3:
            depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
            break;
        case 2:
        case 4:
        case 6:
            depthOk = depth == 8 || depth == 16;
            break;
        default:
            return false;
    }
    // Compression and filter method have one defined value, 0; the interlace byte may be 0 or 1.
    if (!depthOk || p[26] != 0 || p[27] != 0 || p[28] > 1) return false;
    // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset
    // 12, with the stored value right behind them at 29.
    return Crc32(p + 12, 17) == be32(29);
}

// Tells whether an upload claims to be a PNG, by its type or its name, without looking at the
// bytes. Upload then holds such an object to SanePng, whatever the rule of its path says.
bool LooksLikePng(const std::string& contentType, const std::string& name) {
    auto endsWith = [](const std::string& s, const char* suffix) {
        std::size_t n = std::strlen(suffix);
        // The size test comes first because s.size() - n would wrap around for a string shorter
        // than the suffix.
        return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
    };
    return contentType == "image/png" || endsWith(contentType, ".png") || endsWith(name, ".png") ||
           endsWith(name, "/Icon");
}

// Splits a multipart/related body into its parts (headers text, content).
bool ParseMultipart(const std::string& contentType, const std::string& body,
                    std::vector<std::pair<std::string, std::string>>* parts) {
    auto at = contentType.find("boundary=");
    if (at == std::string::npos) return false;
    std::string boundary = contentType.substr(at + 9);
    // Parameters that follow the boundary are cut off before the quotes are removed, so that the
    // closing quote is the last character when it is tested.
    if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty()) return false;
    const std::string delimiter = "--" + boundary;
    // Anything before the first delimiter is skipped as a preamble.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos) return false;
    for (;;) {
        pos += delimiter.size();
        // Two dashes after a delimiter close the body. This is the one way to succeed, so a body
        // cut off before its closing delimiter is refused, and so is one that closes without any
        // part.
        if (body.compare(pos, 2, "--") == 0) return !parts->empty();
        // A delimiter has to be followed by a line break. Text that merely starts with it, such as
        // "--abcd" for the boundary "abc", makes the whole body invalid.
        if (body.compare(pos, 2, "\r\n") == 0)
            pos += 2;
        else if (body.compare(pos, 1, "\n") == 0)
            pos += 1;
        else
            return false;
        // The line break before a delimiter belongs to the delimiter and not to the content:
        // "xyz\r\n--b" yields "xyz". Content that ends in a line break of its own therefore keeps
        // it.
        std::size_t next = body.find("\r\n" + delimiter, pos);
        std::size_t cut = 2;
        // A bare newline is accepted before a delimiter when the rest of the body has no delimiter
        // after a full CRLF.
        if (next == std::string::npos) {
            next = body.find("\n" + delimiter, pos);
            cut = 1;
        }
        if (next == std::string::npos) return false;
        std::string part = body.substr(pos, next - pos);
        std::size_t split = part.find("\r\n\r\n");
        std::size_t skip = 4;
        if (split == std::string::npos) {
            split = part.find("\n\n");
            skip = 2;
        }
        // No blank line was found. A part that opens with a line break has an empty header block
        // and the rest is its content; anything else is malformed.
        if (split == std::string::npos) {
            if (part.rfind("\r\n", 0) == 0)
                parts->emplace_back("", part.substr(2));
            else
                return false;
        } else {
            parts->emplace_back(part.substr(0, split), part.substr(split + skip));
        }
        // Moves past the line break to the delimiter itself, whose length the top of the loop then
        // adds.
        pos = next + cut;
    }
}

// Returns the value of the first header with this name, compared without regard to case, or ""
// when there is none. A header with an empty value looks the same as a missing one to the caller.
std::string HeaderOf(const std::string& headers, const std::string& name) {
    std::istringstream in(headers);
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at the newline, which leaves the carriage return of a CRLF on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // The sizes are compared first because std::equal reads as many characters of `name` as
        // `key` has.
        if (key.size() != name.size() ||
            !std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        std::string value = line.substr(colon + 1);
        // For a value of nothing but blanks the search gives npos, and the erase then empties the
        // string.
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return {};
}

// Writes to a temporary name, syncs, and then renames, so the final name appears only for a file
// whose bytes were all written and synced. On failure before or at the rename the temporary file
// is removed and the result is false.
bool WriteDurably(const std::filesystem::path& dir, const std::string& id,
                  const std::string& data) {
    std::filesystem::path temp = dir / (id + ".tmp");
    std::filesystem::path final = dir / id;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        // write may take fewer bytes than it was offered, so the loop goes on from where it
        // stopped; an interrupted call is repeated.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The sync has to come before the rename: otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left of && so that it runs after an earlier failure too and the
    // descriptor is not leaked.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), final.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename is an entry in the directory, which has to be synced on its own for the new name
    // to survive a crash.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The bytes of a blob kept in the database; *found is false when no row has that id.
bool LoadDatabaseBlob(Connection& sql, const std::string& blob, std::string* out, bool* found) {
    // The return value and *found say different things: false is a database error, while true with
    // *found false means the query worked and there is no such row.
    StatementScope s(sql.Prepare("SELECT data FROM blobs WHERE id=?1"));
    s->Bind(1, blob);
    const int rc = s->Step();
    *found = rc == kSqlRow;
    if (rc == kSqlRow) out->assign(s->Blob(0));
    return rc == kSqlRow || rc == kSqlDone;
}

// Has to run in the transaction that writes the metadata row, so that both appear or neither does.
bool StoreDatabaseBlob(Connection& sql, const std::string& blob, const std::string& data) {
    StatementScope s(sql.Prepare("INSERT INTO blobs(id, data) VALUES(?1, ?2)"));
    s->Bind(1, blob).BindBlob(2, data);
    return s->Step() == kSqlDone;
}

// Deletes the blob's row when the database holds it; a file waits for the commit.
bool DropDatabaseBlob(Connection& sql, const std::string& blob) {
    // A file blob counts as success with nothing done, so callers can pass any blob id without
    // asking first where it is kept.
    if (!IsDatabaseBlob(blob)) return true;
    StatementScope s(sql.Prepare("DELETE FROM blobs WHERE id=?1"));
    s->Bind(1, blob);
    return s->Step() == kSqlDone;
}

// A file blob, once the transaction that retired it has committed; a database blob went with
// that transaction.
void RemoveBlobFile(const ApiContext& ctx, const std::string& blob) {
    // An empty id means nothing was replaced; joined to the directory it would name the blob
    // directory itself.
    if (blob.empty() || IsDatabaseBlob(blob)) return;
    // With an error code, remove does not throw. A file that cannot be removed stays behind, and
    // the request that retired it still succeeds.
    std::error_code ignored;
    std::filesystem::remove(ctx.blobDir / blob, ignored);
}

bool ReadFile(const std::filesystem::path& file, std::string* out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    // An empty file sets the fail bit on `buffer`, not on `in`, so it reads as an empty string and
    // counts as success.
    buffer << in.rdbuf();
    *out = buffer.str();
    return !in.bad();
}

// One row of `objects`. `created` and `updated` are in milliseconds, while `generation` starts
// from a microsecond clock. `md5` is the Base64 of the raw digest, `metadata` is a JSON object as
// text, and an empty `owner` means nobody owns the object.
struct ObjectRow {
    std::string blob, contentType, md5, metadata, owner;
    std::int64_t size = 0, generation = 0, created = 0, updated = 0;
};

// Returns false for a database error; a missing row is true with *found false, and *row is then
// left as it was. The column numbers below follow the order of the SELECT list, so the two have to
// change together.
bool LoadRow(Connection& sql, const std::string& name, ObjectRow* row, bool* found) {
    StatementScope s(
        sql.Prepare("SELECT blob, content_type, size, md5, generation, created, updated, metadata, "
                    "owner FROM objects WHERE name=?1"));
    s->Bind(1, name);
    int rc = s->Step();
    *found = rc == kSqlRow;
    if (rc != kSqlRow) return rc == kSqlDone;
    row->blob = std::string(s->Text(0));
    row->contentType = std::string(s->Text(1));
    row->size = s->Int(2);
    row->md5 = std::string(s->Text(3));
    row->generation = s->Int(4);
    row->created = s->Int(5);
    row->updated = s->Int(6);
    row->metadata = std::string(s->Text(7));
    row->owner = std::string(s->Text(8));
    return true;
}

// Generation and size go out as strings, since a JSON reader that keeps numbers as doubles would
// lose digits of large 64-bit values.
Json MetadataJson(const ApiContext& ctx, const std::string& name, const ObjectRow& row) {
    Json out = {{"name", name},
                {"bucket", ctx.options.bucket},
                {"generation", std::to_string(row.generation)},
                {"metageneration", "1"},
                {"contentType", row.contentType},
                {"size", std::to_string(row.size)},
                {"timeCreated", Rfc3339(row.created)},
                {"updated", Rfc3339(row.updated)},
                {"md5Hash", row.md5}};
    // With exceptions off, unreadable text gives a discarded value that is not an object, so
    // "metadata" is left out instead of the request failing. An empty object is left out as well.
    Json custom = Json::parse(row.metadata, nullptr, false);
    if (custom.is_object() && !custom.empty()) out["metadata"] = custom;
    return out;
}

// The owner of any object of the scene `scene` other than `name`, or "" when it has none.
bool SceneOwner(Connection& sql, const std::string& scene, const std::string& name,
                std::string* owner) {
    // The trailing slash keeps scene "a" from taking in the objects of scene "ab".
    const std::string prefix = "scenes/" + scene + "/";
    StatementScope s(sql.Prepare(
        "SELECT owner FROM objects WHERE name>=?1 AND name<?2 AND name<>?3 AND owner<>'' LIMIT 1"));
    // '0' is the character right after '/', so the range from "scenes/a/" up to but not including
    // "scenes/a0" holds exactly the names that start with "scenes/a/". Unlike a LIKE pattern, it
    // needs no escaping when a scene name contains % or _.
    s->Bind(1, prefix).Bind(2, prefix.substr(0, prefix.size() - 1) + "0").Bind(3, name);
    int rc = s->Step();
    if (rc == kSqlRow) *owner = std::string(s->Text(0));
    return rc == kSqlRow || rc == kSqlDone;
}

// SUM over no rows is NULL, which COALESCE turns into 0 for a player without objects. The sum
// includes an object that is about to be replaced, so Upload subtracts its old size.
std::int64_t OwnedBytes(Connection& sql, const std::string& owner) {
    StatementScope s(sql.Prepare("SELECT COALESCE(SUM(size), 0) FROM objects WHERE owner=?1"));
    s->Bind(1, owner);
    return s->Step() == kSqlRow ? s->Int(0) : 0;
}

// An empty list allows every type. Otherwise the whole string has to match, so "image/png; x=1"
// does not pass for "image/png".
bool ContentTypeAllowed(const StorageRule& rule, const std::string& contentType) {
    if (rule.contentTypes.empty()) return true;
    return std::find(rule.contentTypes.begin(), rule.contentTypes.end(), contentType) !=
           rule.contentTypes.end();
}

// A PNG whose header declares at most this size on each side is a thumbnail, not a bomb.
constexpr std::uint32_t kMaxPngSide = 1024;

// Reads width and height at their fixed places in the IHDR chunk, so it makes sense only after
// SanePng has accepted the bytes. The size test stands first in the && chain and guards both
// reads.
bool PngSideWithin(const std::string& bytes, std::uint32_t side) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(p[at]) << 24) | (std::uint32_t(p[at + 1]) << 16) |
               (std::uint32_t(p[at + 2]) << 8) | p[at + 3];
    };
    return bytes.size() >= 24 && be32(16) <= side && be32(20) <= side;
}

// Runs the content check a rule names; false with the reason for the 400.
bool PassesCheck(const ApiContext& ctx, const std::string& check, const std::string& data,
                 std::string* why) {
    if (check.empty()) return true;
    // This check is built in, and stricter than SanePng alone, which lets each side go up to
    // 16384. Any other name is looked up among the checks in the options.
    if (check == "png") {
        if (!SanePng(data)) {
            *why = "the upload is not a valid PNG picture";
            return false;
        }
        if (!PngSideWithin(data, kMaxPngSide)) {
            *why = "the picture is larger than 1024 x 1024";
            return false;
        }
        return true;
    }
    // A rule that names a check this server lacks, or one registered without a function, refuses
    // the upload instead of letting it through unchecked.
    auto it = ctx.options.contentChecks.find(check);
    if (it == ctx.options.contentChecks.end() || !it->second) {
        *why = "this server cannot check \"" + check + "\" content";
        return false;
    }
    return it->second(data, why);
}

// Works in three stages: take the request apart, test what can be tested without the database,
// then decide ownership, blocks and quotas inside the write transaction, where the rows cannot
// change between the test and the update. A blob kept as a file is written before the transaction,
// so every way of failing after that has to remove it again.
void Upload(ApiContext& ctx, const Request& req, const Caller& caller, Response& res) {
    std::string name = req.HasParam("name") ? req.Param("name") : "";
    std::string contentType = req.Header("Content-Type");
    Json custom = Json::object();
    std::string data;
    // Either sign is enough: the upload protocol header or a multipart content type.
    bool multipart = HeaderIs(req, "X-Upload-Protocol", "multipart") ||
                     contentType.rfind("multipart/related", 0) == 0;
    if (multipart) {
        std::vector<std::pair<std::string, std::string>> parts;
        if (!ParseMultipart(contentType, req.body, &parts) || parts.size() != 2) {
            StorageError(res, 400,
                         "Bad Request: a multipart upload needs a metadata part and a data part");
            return;
        }
        Json meta = Json::parse(parts[0].second, nullptr, false);
        if (!meta.is_object()) {
            StorageError(res, 400, "Bad Request: the metadata part is not a JSON object");
            return;
        }
        if (meta.contains("name")) {
            if (!meta["name"].is_string()) {
                StorageError(res, 400, "Bad Request: name must be a string");
                return;
            }
            // A name in the query wins over the one in the metadata part.
            if (name.empty()) name = meta["name"].get<std::string>();
        }
        // The type in the metadata part overrides the data part's own header; when neither gives
        // one, the default further down applies.
        contentType = HeaderOf(parts[1].first, "Content-Type");
        if (meta.contains("contentType")) {
            if (!meta["contentType"].is_string()) {
                StorageError(res, 400, "Bad Request: contentType must be a string");
                return;
            }
            contentType = meta["contentType"].get<std::string>();
        }
        // A null is treated like a missing field and gives no custom metadata.
        if (meta.contains("metadata") && !meta["metadata"].is_null()) {
            if (!meta["metadata"].is_object()) {
                StorageError(res, 400, "Bad Request: metadata must be an object of strings");
                return;
            }
            for (auto it = meta["metadata"].begin(); it != meta["metadata"].end(); ++it) {
                if (!it.value().is_string()) {
                    StorageError(res, 400, "Bad Request: custom metadata values must be strings");
                    return;
                }
                custom[it.key()] = it.value();
            }
        }
        data = std::move(parts[1].second);
    } else {
        data = req.body;
    }
    if (!ValidObjectName(name)) {
        StorageError(res, 400, "Bad Request: invalid object name");
        return;
    }
    if (contentType.empty()) contentType = "application/octet-stream";
    // May be null when no rule covers the name. That is refused below for everyone but the admin,
    // so code that uses `rule` has to stay inside the checks for other callers.
    const StorageRule* rule = ctx.RulesFor(ctx.options.defaultNamespace).StorageFor(name);
    if (!caller.admin) {
        if (!rule || rule->write == StorageRule::Write::NOBODY) {
            StorageError(res, 403, "Permission denied: uploads to this path are not allowed");
            return;
        }
        // Past this point an empty uid means that the rule lets anyone write, so the owner test in
        // the transaction never compares against an empty uid.
        if (caller.uid.empty() && rule->write != StorageRule::Write::ANYONE) {
            StorageError(res, 401, "Unauthorized: sign in to upload");
            return;
        }
        if (data.size() > rule->maxBytes) {
            StorageError(res, 413,
                         "Payload Too Large: the object is larger than " +
                             std::to_string(rule->maxBytes) + " bytes");
            return;
        }
        if (!ContentTypeAllowed(*rule, contentType)) {
            StorageError(
                res, 400,
                "Bad Request: content type \"" + contentType + "\" is not allowed for this path");
            return;
        }
        std::string why;
        if (!PassesCheck(ctx, rule->check, data, &why)) {
            StorageError(res, 400, "Bad Request: " + why);
            return;
        }
    }
    // The limit of the path and the PNG test after it hold for the admin too, unlike the checks of
    // the rule above.
    if (data.size() > LimitFor(ctx.options, name)) {
        StorageError(res, 413,
                     "Payload Too Large: the object is larger than the limit of its path");
        return;
    }
    if (LooksLikePng(contentType, name) && !SanePng(data)) {
        StorageError(res, 400, "Bad Request: the upload is not a valid PNG picture");
        return;
    }
    Md5 md5;
    md5.Update(data.data(), data.size());
    const std::string digest = Base64(md5.Finish());
    const bool inDatabase = ctx.options.blobStore == BlobStore::DATABASE;
    // The prefix is what IsDatabaseBlob later recognizes, so objects stored in either way can live
    // side by side after the option changes.
    const std::string blob =
        inDatabase ? std::string(kDatabaseBlobPrefix) + NewBlobId() : NewBlobId();
    // The file has to be complete before the row that names it is committed, otherwise a download
    // could find a row whose blob is not there yet.
    if (!inDatabase && !WriteDurably(ctx.blobDir, blob, data)) {
        StorageError(res, 503, "Service Unavailable: the object could not be stored");
        return;
    }
    const std::int64_t nowMs = NowMs(), nowUs = NowUs();
    ObjectRow row;
    std::string replaced;
    std::string error;
    bool accepted = false;
    // The transaction body cannot answer the request itself, so it leaves the status and text here
    // and returns false; the reply is sent after Write has returned.
    int refusal = 0;  // a status for a refusal found inside the transaction
    std::string refusalText;
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    bool committed = ctx.store->Write(
        [&](Txn& txn) {
            ObjectRow old;
            bool found = false;
            if (!LoadRow(txn.Sql(), name, &old, &found)) return false;
            const std::string scene = SceneOfAnyObject(name);
            if (!caller.admin) {
                using Write = StorageRule::Write;
                std::string sceneOwner;
                if (!scene.empty() && !SceneOwner(txn.Sql(), scene, name, &sceneOwner))
                    return false;
                bool blocked = false;
                if (!IsUploadBlocked(txn.Sql(), caller.uid, &blocked)) return false;
                // The first condition that holds decides the refusal, so a blocked player hears
                // about the block even when the quota is used up as well.
                if (blocked) {
                    refusal = 403;
                    refusalText = "Permission denied: this player may not upload";
                } else if (found && rule->write == Write::CREATE) {
                    refusal = 403;
                    refusalText = "Permission denied: the object exists and may not be replaced";
                } else if (found && rule->write == Write::OWNER && old.owner != caller.uid) {
                    refusal = 403;
                    refusalText = "Permission denied: the object belongs to another player";
                } else if (!sceneOwner.empty() && sceneOwner != caller.uid) {
                    refusal = 403;
                    refusalText = "Permission denied: the scene belongs to another player";
                } else if (ctx.options.storageQuotaPerPlayer > 0 &&
                           OwnedBytes(txn.Sql(), caller.uid) + size -
                                   (found && old.owner == caller.uid ? old.size : 0) >
                               ctx.options.storageQuotaPerPlayer) {
                    // The old size counts in the player's favor when the object was already
                    // theirs. With a quota of 100 and 90 in use, replacing an own object of 30 by
                    // one of 35 gives 90 + 35 - 30 = 95 and passes, while a new object of 35 gives
                    // 125 and is refused.
                    refusal = 507;
                    refusalText = "Insufficient Storage: the player's storage quota is used up";
                } else if (ctx.options.storageQuotaTotal > 0 &&
                           ctx.storageBytes.load() + size - (found ? old.size : 0) >
                               ctx.options.storageQuotaTotal) {
                    // Here the old size is subtracted whoever owned the object, because the total
                    // covers the whole bucket. A quota of 0 switches either test off.
                    refusal = 507;
                    refusalText = "Insufficient Storage: the bucket's quota is used up";
                }
                if (refusal) return false;
            }
            if (inDatabase && !StoreDatabaseBlob(txn.Sql(), blob, data)) return false;
            // The replaced blob's row has to go in this transaction, since nothing in the
            // `objects` table will name it afterwards. A replaced file is removed after the commit
            // instead.
            if (found && !DropDatabaseBlob(txn.Sql(), old.blob)) return false;
            row.blob = blob;
            row.contentType = contentType;
            row.md5 = digest;
            row.metadata = custom.dump();
            row.size = static_cast<std::int64_t>(data.size());
            // Keeps the generation rising even when the clock stands still or goes back: with an
            // old value of 1000 and a clock of 900, the new one is 1001.
            row.generation = found ? std::max(nowUs, old.generation + 1) : nowUs;
            row.created = found ? old.created : nowMs;
            row.updated = nowMs;
            // When the admin replaces an object, it stays with the player who owned it; in every
            // other case the uploader becomes the owner.
            row.owner = found && caller.admin ? old.owner : caller.uid;
            StatementScope s(txn.Sql().Prepare(
                "INSERT INTO objects(name, blob, content_type, size, md5, generation, created, "
                "updated, metadata, owner) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) "
                "ON CONFLICT(name) DO UPDATE SET blob=excluded.blob, "
                "content_type=excluded.content_type, size=excluded.size, md5=excluded.md5, "
                "generation=excluded.generation, created=excluded.created, "
                "updated=excluded.updated, metadata=excluded.metadata, owner=excluded.owner"));
            s->Bind(1, name).Bind(2, row.blob).Bind(3, row.contentType).Bind(4, row.size);
            s->Bind(5, row.md5).Bind(6, row.generation).Bind(7, row.created).Bind(8, row.updated);
            s->Bind(9, row.metadata).Bind(10, row.owner);
            if (s->Step() != kSqlDone) return false;
            // A scene is recorded when its "Data" object arrives, not for its other objects. It
            // happens in the same transaction, so a failure here takes the object's row back too.
            if (!SceneOfObject(name, "Data").empty() &&
                !RecordSceneUpload(txn, ctx.options.defaultNamespace, scene, row.owner, nowMs,
                                   &error))
                return false;
            if (found) replaced = old.blob;
            ctx.storageBytes += size - (found ? old.size : 0);
            accepted = true;
            return true;
        },
        &error);
    if (!committed || !accepted) {
        // Nothing points at the new blob now. A database blob was part of the transaction, and for
        // that the call does nothing.
        RemoveBlobFile(ctx, blob);
        if (refusal) {
            if (refusal == 507)
                std::fprintf(stderr, "smashwick-server: upload of %zu bytes by %s refused: %s\n",
                             data.size(), caller.uid.c_str(), refusalText.c_str());
            StorageError(res, refusal, refusalText);
            return;
        }
        StorageError(res, 503, "Service Unavailable: the object could not be stored");
        return;
    }
    // Must wait for the commit: until then the old row is still the valid one and downloads may be
    // opening its file. `replaced` is empty for a new object.
    RemoveBlobFile(ctx, replaced);
    SendJson(res, 200, MetadataJson(ctx, name, row));
}

// Answers with the metadata, or with the bytes when `media` is set. The row is read in a store
// snapshot, but a file blob is opened after that snapshot has ended, which is why the loop exists.
void Download(ApiContext& ctx, const Caller& caller, const std::string& name, bool media,
              Response& res) {
    const StorageRule* rule = ctx.RulesFor(ctx.options.defaultNamespace).StorageFor(name);
    if (!caller.admin && rule && !rule->read) {
        StorageError(res, caller.uid.empty() ? 401 : 403, "Permission denied");
        return;
    }
    ObjectRow row;
    bool found = false, inDatabase = false, blobFound = false;
    std::string data, error;
    // A concurrent upload may retire a file blob between reading its row and opening it; the
    // second attempt then finds the new row. A database blob is read in the row's snapshot.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!ctx.store->Read(
                [&](TreeReader& r) {
                    if (!LoadRow(r.Sql(), name, &row, &found)) return false;
                    inDatabase = found && IsDatabaseBlob(row.blob);
                    // Nothing more is needed from the database for a metadata request or for a
                    // blob kept as a file.
                    if (!media || !inDatabase) return true;
                    return LoadDatabaseBlob(r.Sql(), row.blob, &data, &blobFound);
                },
                &error)) {
            StorageError(res, 503, "Service Unavailable");
            return;
        }
        if (!found) {
            StorageError(res, 404, "Not Found.  Could not get object");
            return;
        }
        // A metadata request is finished with the first row found. A blob that is missing leads to
        // another round, which loads the row again and so picks up a new blob id; the third miss
        // gives up.
        if (!media || (inDatabase ? blobFound : ReadFile(ctx.blobDir / row.blob, &data))) break;
        if (attempt == 2) {
            StorageError(res, 503, "Service Unavailable: the object could not be read");
            return;
        }
    }
    if (!media) {
        SendJson(res, 200, MetadataJson(ctx, name, row));
        return;
    }
    // Gives a scene name for the "Data" object alone, so fetching a scene's other objects, or just
    // metadata, does not count as a download.
    std::string scene = SceneOfObject(name, "Data");
    if (!scene.empty()) {
        // The result is not looked at: a count that fails to be written does not keep the player
        // from getting the bytes already in `data`.
        ctx.store->Write(
            [&](Txn& txn) {
                return CountSceneDownload(txn, ctx.options.defaultNamespace, scene, caller.uid,
                                          &error);
            },
            &error);
    }
    res.status = 200;
    res.SetHeader("ETag", row.md5);
    res.SetContent(std::move(data), row.contentType);
}

// Deletes one object, or, for an object of a shared scene, the whole scene: every object below
// "scenes/<name>/" and the scene's records, in one transaction. Only the owner or the admin.
void Delete(ApiContext& ctx, const Caller& caller, const std::string& name, Response& res) {
    std::vector<std::string> blobs;
    std::string error;
    bool found = false, allowed = false;
    const std::string scene = SceneOfAnyObject(name);
    bool committed = ctx.store->Write(
        [&](Txn& txn) {
            ObjectRow row;
            if (!LoadRow(txn.Sql(), name, &row, &found)) return false;
            if (!found) return false;
            const StorageRule* rule = ctx.RulesFor(ctx.options.defaultNamespace).StorageFor(name);
            // The test for an empty uid matters because objects without an owner store "", which
            // would otherwise equal the uid of a caller who is not signed in.
            allowed = caller.admin || (!caller.uid.empty() && row.owner == caller.uid) ||
                      (rule && rule->write == StorageRule::Write::ANYONE);
            if (!allowed) return false;
            std::vector<std::pair<std::string, std::int64_t>> gone;  // blob, size
            if (scene.empty()) {
                StatementScope s(txn.Sql().Prepare("DELETE FROM objects WHERE name=?1"));
                s->Bind(1, name);
                if (s->Step() != kSqlDone || !DropDatabaseBlob(txn.Sql(), row.blob)) return false;
                gone.emplace_back(row.blob, row.size);
            } else {
                // RemoveSharedScene fills `blobs` and adjusts the byte counter itself. Returning
                // here skips the loop below, which does the same for a single object.
                return RemoveSharedScene(ctx, txn, scene, &blobs, &error);
            }
            for (const auto& [blob, size] : gone) {
                blobs.push_back(blob);
                ctx.storageBytes -= size;
            }
            return true;
        },
        &error);
    if (!committed) {
        StorageError(res, 503, "Service Unavailable");
        return;
    }
    if (!found) {
        StorageError(res, 404, "Not Found.  Could not delete object");
        return;
    }
    if (!allowed) {
        StorageError(res, caller.uid.empty() ? 401 : 403,
                     "Permission denied: only the owner or the admin deletes an object");
        return;
    }
    if (blobs.empty()) {  // the transaction undid itself after all
        StorageError(res, 503, "Service Unavailable");
        return;
    }
    // Files go after the commit, so an undone transaction does not leave rows whose files are
    // missing.
    RemoveBlobs(ctx, blobs);
    res.status = 204;
}

}  // namespace

// Works inside the caller's transaction and leaves files alone, because they cannot be brought
// back if that transaction is undone. The caller passes *blobs to RemoveBlobs once the commit has
// succeeded.
bool RemoveSharedScene(ApiContext& ctx, Txn& txn, const std::string& scene,
                       std::vector<std::string>* blobs, std::string* error) {
    const std::string prefix = "scenes/" + scene + "/";
    // The end of the name range as in SceneOwner: for scene "a" it is "scenes/a0", the first
    // string after all that start with "scenes/a/".
    const std::string end = prefix.substr(0, prefix.size() - 1) + "0";
    std::vector<std::pair<std::string, std::int64_t>> gone;  // blob, size
    {
        // The ids have to be collected before the DELETE, as these rows are the one place that
        // names the blobs. The enclosing block ends the query before the rows are changed.
        StatementScope s(
            txn.Sql().Prepare("SELECT blob, size FROM objects WHERE name>=?1 AND name<?2"));
        s->Bind(1, prefix).Bind(2, end);
        while (s->Step() == kSqlRow) gone.emplace_back(std::string(s->Text(0)), s->Int(1));
    }
    for (const auto& [blob, size] : gone) {
        if (!DropDatabaseBlob(txn.Sql(), blob)) {
            *error = txn.Sql().LastError();
            return false;
        }
    }
    StatementScope s(txn.Sql().Prepare("DELETE FROM objects WHERE name>=?1 AND name<?2"));
    s->Bind(1, prefix).Bind(2, end);
    if (s->Step() != kSqlDone) {
        *error = txn.Sql().LastError();
        return false;
    }
    if (!RemoveSceneRecords(txn, ctx.options.defaultNamespace, scene, error)) return false;
    // Reached after every deletion has succeeded, so a failure above leaves both the caller's list
    // and the byte counter untouched.
    for (const auto& [blob, size] : gone) {
        blobs->push_back(blob);
        ctx.storageBytes -= size;
    }
    return true;
}

// To be called after the commit that retired the blobs. Ids of database blobs may be in the list
// and are passed over.
void RemoveBlobs(ApiContext& ctx, const std::vector<std::string>& blobs) {
    for (const std::string& blob : blobs) RemoveBlobFile(ctx, blob);
}

// Checks the token and the bucket, then picks the operation by path and method: POST on the
// collection uploads, GET and DELETE act on one object. The path has to start with "/v0/b/", since
// the prefix is cut off by its length without being compared.
void HandleStorage(ApiContext& ctx, const Request& req, Response& res) {
    const Caller caller = Identify(ctx, req);
    if (caller.badToken) {
        StorageError(res, 401, "Unauthorized: the auth token is invalid or expired");
        return;
    }
    // /v0/b/<bucket>/o[/<object name as one encoded segment>]
    std::string raw = RawPath(req).substr(std::strlen("/v0/b/"));
    // The path is split while still encoded, so a %2F inside the bucket segment is not taken for a
    // separator. Without any slash the whole rest is the bucket and `rest` is empty, which ends in
    // the 404 below.
    std::size_t slash = raw.find('/');
    std::string bucket;
    if (!PercentDecode(raw.substr(0, slash), &bucket) || bucket != ctx.options.bucket) {
        StorageError(res, 404, "Not Found.  Could not access bucket");
        return;
    }
    std::string rest = slash == std::string::npos ? "" : raw.substr(slash);
    if (rest == "/o" || rest == "/o/") {
        if (req.method != "POST") {
            StorageError(res, 405, "Method Not Allowed");
            return;
        }
        // When this returns false nothing more is written here; the reply is left to AdmitWrite,
        // which gets `res` for it.
        if (!AdmitWrite(ctx, req, caller, res)) return;
        Upload(ctx, req, caller, res);
        return;
    }
    if (rest.rfind("/o/", 0) != 0) {
        StorageError(res, 404, "Not Found.");
        return;
    }
    std::string name;
    // Decoding comes before validation, so "%2F" becomes a slash of the name and an encoded
    // control character such as "%0A" is still refused.
    if (!PercentDecode(rest.substr(3), &name) || !ValidObjectName(name)) {
        StorageError(res, 400, "Bad Request: invalid object name");
        return;
    }
    if (req.method == "GET") {
        // Without alt=media a GET answers with the metadata and not the bytes.
        bool media = req.HasParam("alt") && req.Param("alt") == "media";
        Download(ctx, caller, name, media, res);
    } else if (req.method == "DELETE") {
        if (!AdmitWrite(ctx, req, caller, res)) return;
        Delete(ctx, caller, name, res);
    } else {
        StorageError(res, 405, "Method Not Allowed");
    }
}

}  // namespace server
