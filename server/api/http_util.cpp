/*
 * Converts between the text of HTTP messages and the values the endpoints work with. Targets are
 * cut and unescaped on the way in; on the way out SendError wraps its text in an object and passes
 * it to SendJson, so errors and results share one content type. The clock functions read the
 * system's wall clock, which can be set back. No state is kept between calls.
 */
#include "server/api/http_util.h"

#include <ctime>

namespace server {

bool PercentDecode(std::string_view in, std::string* out) {
    out->clear();
    out->reserve(in.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            *out += in[i];
            continue;
        }
        // Two characters must follow the '%'. "%4" fails because 0 + 2 reaches its size of 2;
        // "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= in.size()) return false;
        int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string PercentEncode(std::string_view in) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            // High half first: '/' is 0x2F, so digits 2 and 15 give "%2F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string RawPath(const Request& req) {
    // Falls back to the path when no target was kept. Without a '?' find returns npos, and substr
    // then takes everything.
    const std::string& target = req.target.empty() ? req.path : req.target;
    return target.substr(0, target.find('?'));
}

void SendJson(Response& res, int status, const Json& body, bool pretty) {
    res.status = status;
    res.SetContent(
        pretty ? body.dump(2) : body.dump(-1, ' ', false, Json::error_handler_t::replace),
        "application/json; charset=utf-8");
}

void SendError(Response& res, int status, const std::string& text) {
    SendJson(res, status, Json{{"error", text}});
}

bool IsAdmin(const Request& req, const std::string& adminToken) {
    if (adminToken.empty()) return false;
    std::string header = req.Header("Authorization");
    const std::string prefix = "Bearer ";
    // The equal length also keeps both indexes in the loop below within bounds.
    if (header.size() != prefix.size() + adminToken.size() ||
        header.compare(0, prefix.size(), prefix) != 0)
        return false;
    // Compare in constant time so the token cannot be guessed byte by byte from timings.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < adminToken.size(); ++i)
        diff |= static_cast<unsigned char>(header[prefix.size() + i] ^ adminToken[i]);
    return diff == 0;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Expects a time at or after the epoch: 1500 gives "1970-01-01T00:00:01.500Z".
std::string Rfc3339(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buffer, static_cast<int>(ms % 1000));
    return out;
}

bool HeaderIs(const Request& req, const char* name, const char* value) {
    std::string v = req.Header(name);
    // Equal lengths keep value[i] in range; letters are then compared without regard to case.
    if (v.size() != std::strlen(value)) return false;
    for (std::size_t i = 0; i < v.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(v[i])) !=
            std::tolower(static_cast<unsigned char>(value[i])))
            return false;
    return true;
}

}  // namespace server
