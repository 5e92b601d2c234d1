#pragma once
// A token bucket per key (a uid, an address): each key may spend `burst` requests at once and
// earns `ratePerSecond` back, up to `burst`. The caller passes the time, so tests run on a fake
// clock and the server on a steady one.
//
// Memory stays bounded: at `maxKeys` keys a new key first makes room by forgetting buckets that
// have filled up again (forgetting those changes nothing, a new bucket starts full). When too few
// are full, the fullest ones go: the keys that spent the most stay limited.
//
// Thread safety: Take may be called from any number of threads. The keys are spread over
// shards with a mutex each, so threads working for different keys rarely wait on each other.

#include <cstddef>
#include <memory>
#include <string_view>

namespace server {

class RateLimiter {
  public:
    // A rate of 0 or less limits nothing.
    RateLimiter(double ratePerSecond, double burst, std::size_t maxKeys);
    ~RateLimiter();
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Spends one request of `key` at `nowSeconds` (any monotonic clock). False when the bucket
    // is empty; *retryAfterSeconds (when given) then tells how long until a request is earned.
    bool Take(std::string_view key, double nowSeconds, double* retryAfterSeconds = nullptr);
    // Whether `key` could spend a request at `nowSeconds`, spending nothing: for limits that
    // charge only the requests that fail (wrong sign-in tokens), asked before the attempt.
    bool Allows(std::string_view key, double nowSeconds, double* retryAfterSeconds = nullptr);

    // Keys that have a bucket now.
    std::size_t Size() const;

    struct Shard;

  private:
    double rate;
    double burst;
    std::size_t maxKeysPerShard;
    std::size_t shardMask;  // shard count less one (a power of two)
    std::unique_ptr<Shard[]> shards;
};

}  // namespace server
