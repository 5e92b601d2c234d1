/*
 * Backend-independent part of the HTTP layer: header lookup, a one-line text for a failed answer,
 * and the ordered shutdown of the shared timers and workers.
 */
#include "cloud/transport.h"

#include <cctype>

#include "cloud/json.h"
#include "cloud/timers.h"
#include "cloud/worker_pool.h"

namespace cloud {

std::string HeaderValue(const Headers& headers, std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        // Equal lengths keep b[i] in range below.
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (const auto& [k, v] : headers)
        if (same(k, name)) return v;
    return "";
}

// A transport error wins over the status. A 404 whose body yields "gone" reads "HTTP 404: gone",
// and a 2xx answer gives "".
std::string HttpResponse::Describe() const {
    if (!error.empty()) return error;
    if (status >= 200 && status < 300) return "";
    std::string text = ErrorTextFromBody(body);
    std::string out = "HTTP " + std::to_string(status);
    if (!text.empty()) out += ": " + text;
    return out;
}

void ShutDownNetwork() {
    // The timers first: their callbacks post to the pool, which then drops what comes late.
    Timers::Shared().Shutdown();
    WorkerPool::Shared().Shutdown();
}

}  // namespace cloud
