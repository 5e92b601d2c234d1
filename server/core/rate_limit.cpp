#include "server/core/rate_limit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {
namespace {

// Floating-point refills may leave 0.9999… where a whole request was earned.
constexpr double kEpsilon = 1e-9;
// Many shards only pay off with many keys; a small limiter keeps one, so its key limit is exact.
constexpr std::size_t kShards = 16;
constexpr std::size_t kKeysForShards = 1024;

struct Bucket {
    double tokens = 0;
    double last = 0;  // when tokens was last brought up to date
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
        return std::hash<std::string_view>{}(key);
    }
};

}  // namespace

struct alignas(64) RateLimiter::Shard {
    std::mutex mutex;
    std::unordered_map<std::string, Bucket, KeyHash, std::equal_to<>> buckets;
};

namespace {

double Level(const Bucket& b, double now, double rate, double burst) {
    double elapsed = now - b.last;
    return elapsed > 0 ? std::min(burst, b.tokens + elapsed * rate) : b.tokens;
}

// Frees at least a sixteenth of the shard, so the scan is paid once per many new keys: first
// every full bucket, then the fullest of the rest.
template <typename Map>
void MakeRoom(Map& buckets, double now, double rate, double burst) {
    const std::size_t wanted = std::max<std::size_t>(1, buckets.size() / 16);
    std::size_t freed = 0;
    std::vector<std::pair<double, typename Map::iterator>> rest;
    for (auto it = buckets.begin(); it != buckets.end();) {
        double level = Level(it->second, now, rate, burst);
        if (level >= burst - kEpsilon) {
            it = buckets.erase(it);
            ++freed;
        } else {
            rest.emplace_back(level, it);
            ++it;
        }
    }
    if (freed >= wanted) return;
    std::size_t more = std::min(wanted - freed, rest.size());
    std::nth_element(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(more), rest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < more; ++i) buckets.erase(rest[i].second);
}

}  // namespace

RateLimiter::RateLimiter(double ratePerSecond, double burst, std::size_t maxKeys)
    : rate(ratePerSecond), burst(std::max(1.0, burst)) {
    const std::size_t shardCount = maxKeys >= kKeysForShards ? kShards : 1;
    maxKeysPerShard = std::max<std::size_t>(1, (maxKeys + shardCount - 1) / shardCount);
    shards = std::make_unique<Shard[]>(shardCount);
    shardMask = shardCount - 1;
}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::Take(std::string_view key, double nowSeconds, double* retryAfterSeconds) {
    if (rate <= 0) return true;
    const std::size_t index = shardMask & KeyHash{}(key);
    Shard& shard = shards[index];
    std::lock_guard lock(shard.mutex);
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) {
        if (shard.buckets.size() >= maxKeysPerShard)
            MakeRoom(shard.buckets, nowSeconds, rate, burst);
        it = shard.buckets.emplace(std::string(key), Bucket{burst, nowSeconds}).first;
    }
    Bucket& b = it->second;
    b.tokens = Level(b, nowSeconds, rate, burst);
    b.last = std::max(b.last, nowSeconds);
    if (b.tokens >= 1 - kEpsilon) {
        b.tokens = std::max(0.0, b.tokens - 1);
        return true;
    }
    if (retryAfterSeconds) *retryAfterSeconds = (1 - b.tokens) / rate;
    return false;
}

bool RateLimiter::Allows(std::string_view key, double nowSeconds, double* retryAfterSeconds) {
    if (rate <= 0) return true;
    Shard& shard = shards[shardMask & KeyHash{}(key)];
    std::lock_guard lock(shard.mutex);
    auto it = shard.buckets.find(key);
    if (it == shard.buckets.end()) return true;  // a new bucket starts full
    const double level = Level(it->second, nowSeconds, rate, burst);
    if (level >= 1 - kEpsilon) return true;
    if (retryAfterSeconds) *retryAfterSeconds = (1 - level) / rate;
    return false;
}

std::size_t RateLimiter::Size() const {
    std::size_t total = 0;
    for (std::size_t i = 0; i <= shardMask; ++i) {
        std::lock_guard lock(shards[i].mutex);
        total += shards[i].buckets.size();
    }
    return total;
}

}  // namespace server
