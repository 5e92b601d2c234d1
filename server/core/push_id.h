#pragma once
// Push keys: 20 characters whose byte order is their creation order, so children added with POST
// list in the order they were added.

#include <array>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace server {

class PushIdGenerator {
  public:
    PushIdGenerator();
    // Thread-safe. `nowMs` is the creation time in ms since the Unix epoch.
    std::string Next(std::int64_t nowMs);

  private:
    std::mutex mutex;
    std::mt19937_64 random;
    std::int64_t lastMs = -1;
    std::array<int, 12> lastRandom{};
};

}  // namespace server
