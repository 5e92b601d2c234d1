// URL pieces for the hosted services: parsing endpoint settings, percent-encoding path
// segments and query values, and splitting node paths into keys.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/platform/result.h"

namespace cloud {

struct Url {
    std::string scheme;  // "http" or "https"
    std::string host;    // as written; IPv6 literals keep their brackets
    int port = 0;        // 0 when the URL names none
    std::string path;    // still percent-encoded, starts with "/"
    std::vector<std::pair<std::string, std::string>> query;  // decoded names and values

    std::string Origin() const;  // "http://host:port" (port only when given)
    // The first value of a query parameter, or "" when absent.
    std::string QueryValue(const std::string& name) const;
};

// Accepts absolute http(s) URLs only; anything else is an error naming what is wrong.
engine::Result<Url> ParseUrl(const std::string& text);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~ ("/" too).
std::string PercentEncode(const std::string& text);
// Decodes %XX sequences; a malformed sequence is kept as written. "+" stays "+".
std::string PercentDecode(const std::string& text);

// "a/b//c/" → {"a", "b", "c"}: empty pieces from leading, doubled or trailing slashes vanish.
std::vector<std::string> SplitPath(const std::string& path);

// The hosted database refuses keys with these characters; nullopt-free check for callers that
// build references from outside input. Returns "" when valid, else the reason.
std::string KeyError(const std::string& key);

// "name=value&..." with both sides percent-encoded.
std::string BuildQuery(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace cloud
