/*
 * Takes URLs and database paths apart and builds query strings, working on bytes and keeping no
 * state. ParseUrl cuts off the scheme and the fragment first, then reads host and port, and last
 * the path and query. It decodes only the query names and values; the path keeps its escapes.
 * BuildQuery goes the other way and encodes both sides of each pair through PercentEncode.
 */
#include "cloud/url.h"

#include <cctype>
#include <charconv>

namespace cloud {

std::string Url::Origin() const {
    std::string o = scheme + "://" + host;
    if (port) o += ":" + std::to_string(port);
    return o;
}

std::string Url::QueryValue(const std::string& name) const {
    // Names match exactly, case included; a parameter without a value also gives "".
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return "";
}

engine::Result<Url> ParseUrl(const std::string& text) {
    Url url;
    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return engine::Error{"malformed URL \"" + text + "\": no scheme"};
    url.scheme = text.substr(0, schemeEnd);
    for (auto& c : url.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (url.scheme != "http" && url.scheme != "https")
        return engine::Error{"malformed URL \"" + text + "\": scheme must be http or https"};
    std::string rest = text.substr(schemeEnd + 3);
    // Cut first, so that a "/" or "?" inside the fragment is not taken for the path or query.
    auto fragment = rest.find('#');
    if (fragment != std::string::npos) rest.resize(fragment);
    auto authorityEnd = rest.find_first_of("/?");
    std::string authority = rest.substr(0, authorityEnd);
    std::string tail = authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);
    if (authority.find('@') != std::string::npos)
        return engine::Error{"malformed URL: user information is not supported"};
    std::string portText;
    // An IPv6 literal holds colons of its own, so the port is looked for only after the closing
    // bracket: "[::1]:80" gives host "[::1]" and port text "80".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos)
            return engine::Error{"malformed URL: unclosed IPv6 address"};
        url.host = authority.substr(0, close + 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return engine::Error{"malformed URL: bad host"};
            portText = after.substr(1);
        }
    } else {
        auto colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (url.host.empty() || url.host == "[]")
        return engine::Error{"malformed URL \"" + text + "\": no host"};
    for (char c : url.host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '%' || c == '\\')
            return engine::Error{"malformed URL \"" + text + "\": bad host"};
    // The second test catches "host:", whose empty port text then fails in from_chars. With no
    // colon at all the port stays 0.
    if (!portText.empty() || (authority.size() && authority.back() == ':')) {
        int port = 0;
        auto r = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The end pointer must reach the end of the text, or "80x" would pass as 80.
        if (r.ec != std::errc() || r.ptr != portText.data() + portText.size() || port < 1 ||
            port > 65535)
            return engine::Error{"malformed URL \"" + text + "\": bad port"};
        url.port = port;
    }
    auto q = tail.find('?');
    url.path = tail.substr(0, q);
    if (url.path.empty()) url.path = "/";
    // A raw space or line break here would break up the HTTP request line; escaped ones such as
    // %20 pass.
    for (char c : url.path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return engine::Error{"malformed URL \"" + text + "\": bad character in path"};
    if (q != std::string::npos) {
        std::string query = tail.substr(q + 1);
        std::size_t pos = 0;
        while (pos <= query.size()) {
            auto amp = query.find('&', pos);
            std::string part =
                query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            if (!part.empty()) {
                auto eq = part.find('=');
                // Split first, decode after: an escaped %26 or %3D stays part of its name or
                // value. Only the first "=" splits, so "a=b=c" gives "a" and "b=c".
                url.query.emplace_back(
                    PercentDecode(part.substr(0, eq)),
                    eq == std::string::npos ? "" : PercentDecode(part.substr(eq + 1)));
            }
            if (amp == std::string::npos) break;
            pos = amp + 1;
        }
    }
    return url;
}

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // unsigned char keeps bytes above 127 positive for isalnum and for the table index: byte 0xC3
    // becomes "%C3".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // Skips the two digits, so decoded text is not decoded again: "%2541" becomes
                // "%41".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto slash = path.find('/', pos);
        std::string piece =
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!piece.empty()) out.push_back(std::move(piece));
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return out;
}

std::string KeyError(const std::string& key) {
    if (key.empty()) return "empty key";
    // The limit counts bytes, so a non-ASCII character in UTF-8 uses up more than one.
    if (key.size() > 768) return "key longer than 768 bytes";
    for (unsigned char c : key) {
        if (c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/' || c < 0x20 ||
            c == 0x7f)
            return "key \"" + key + "\" contains a forbidden character (. $ # [ ] / or control)";
    }
    return "";
}

std::string BuildQuery(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out;
    for (const auto& [k, v] : params) {
        // Every pair adds at least "=", so `out` is empty only before the first one.
        if (!out.empty()) out += '&';
        out += PercentEncode(k) + "=" + PercentEncode(v);
    }
    return out;
}

}  // namespace cloud
