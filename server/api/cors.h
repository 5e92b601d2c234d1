#pragma once
// Cross-origin access for pages (the game's web build, the operator's console) served from
// other origins than the server. Only origins the operator lists are answered; "*" admits any
// page but never with credentials, as browsers require.

#include <string>
#include <utility>
#include <vector>

namespace server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The CORS headers for a request from `origin` (its Origin header, "" when none) given the
// allowed origins. Empty when the origin is not allowed or the request is not cross-origin.
// `preflight`: an OPTIONS request, answered with the methods and headers the clients send.
HeaderList CorsHeaders(const std::vector<std::string>& allowedOrigins, const std::string& origin,
                       bool preflight);

}  // namespace server
