/*
 * Builds 20-character keys from eight characters of milliseconds followed by twelve random ones.
 * The last time and random digits are shared by all callers under a mutex, so that a repeated
 * millisecond can continue from the previous key.
 */
#include "cloud/push_key.h"

#include <array>
#include <chrono>
#include <mutex>
#include <random>

namespace cloud {

std::string NewPushKey(std::int64_t nowMs) {
    // The characters are in ascending byte order, so comparing keys as text compares the numbers
    // they encode.
    static const char* alphabet =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    static std::mutex mutex;
    static std::int64_t lastMs = -1;
    static std::array<int, 12> lastRandom{};
    static std::mt19937_64 rng{std::random_device{}()};

    if (nowMs == 0)
        nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::lock_guard lock(mutex);
    if (nowMs == lastMs) {
        // Count up so that keys made in one millisecond still sort in creation order.
        int i = 11;
        while (i >= 0 && lastRandom[i] == 63) lastRandom[i--] = 0;
        if (i >= 0) ++lastRandom[i];
    } else {
        lastMs = nowMs;
        for (auto& r : lastRandom) r = static_cast<int>(rng() % 64);
    }
    std::string key(20, ' ');
    std::int64_t t = nowMs;
    // Fills from the right, most significant digit first in the text: a time of 65 gives six "-"
    // and then "00".
    for (int i = 7; i >= 0; --i) {
        key[i] = alphabet[t % 64];
        t /= 64;
    }
    for (int i = 0; i < 12; ++i) key[8 + i] = alphabet[lastRandom[i]];
    return key;
}

}  // namespace cloud
