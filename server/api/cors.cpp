#include "server/api/cors.h"

#include <algorithm>

namespace server {

HeaderList CorsHeaders(const std::vector<std::string>& allowed, const std::string& origin,
                       bool preflight) {
    HeaderList out;
    if (origin.empty()) return out;
    const bool listed = std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
    const bool any = std::find(allowed.begin(), allowed.end(), "*") != allowed.end();
    if (!listed && !any) return out;
    if (listed) {
        // A listed origin is named back, and may send cookies (the console's session).
        out.emplace_back("Access-Control-Allow-Origin", origin);
        out.emplace_back("Access-Control-Allow-Credentials", "true");
        out.emplace_back("Vary", "Origin");
    } else {
        out.emplace_back("Access-Control-Allow-Origin", "*");
    }
    // A page must see the ETag to make a conditional write.
    out.emplace_back("Access-Control-Expose-Headers", "ETag, Retry-After");
    if (preflight) {
        out.emplace_back("Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, DELETE, OPTIONS");
        out.emplace_back("Access-Control-Allow-Headers",
                         "Authorization, Content-Type, If-Match, X-ETag, X-Upload-Protocol, "
                         "X-HTTP-Method-Override, Accept");
        out.emplace_back("Access-Control-Max-Age", "600");
    }
    return out;
}

}  // namespace server
