#pragma once
// Database paths: a list of validated keys from the root. Stored in SQLite as "/a/b" ("" for the
// root) so that a subtree is one contiguous range of the primary key: because no key may contain
// "/", every descendant of "/a" sorts inside ["/a/", "/a0").

#include <string>
#include <string_view>
#include <vector>

namespace server {

using Path = std::vector<std::string>;

// Checks one key against the database's key rules; `why` names the fault.
bool IsValidKey(std::string_view key, std::string* why = nullptr);
bool IsValidUtf8(std::string_view text);

std::string EncodePath(const Path& path);  // "" for the root, "/a/b" otherwise
Path DecodePath(std::string_view encoded);
std::string PathText(const Path& path);  // "/" for the root, "/a/b" otherwise, for messages

bool IsPrefix(const Path& prefix, const Path& path);  // prefix == path counts
Path Concat(const Path& a, const Path& b);
Path Tail(const Path& path, std::size_t from);

// Splits "a/b//c" into keys, skipping empty pieces; false when a piece is not a valid key.
// `lastMayBePriority` admits ".priority" as the final piece.
bool SplitRelativePath(std::string_view text, bool lastMayBePriority, Path* out, std::string* why);

}  // namespace server
