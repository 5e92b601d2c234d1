#include "server/core/push_id.h"

namespace server {
namespace {
constexpr char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}

PushIdGenerator::PushIdGenerator() : random(std::random_device{}()) {}

std::string PushIdGenerator::Next(std::int64_t nowMs) {
    std::lock_guard lock(mutex);
    // A clock that steps back must not break the order of keys already handed out.
    if (nowMs < lastMs) nowMs = lastMs;
    if (nowMs == lastMs) {
        int i = 11;
        while (i >= 0 && lastRandom[i] == 63) lastRandom[i--] = 0;
        if (i >= 0) {
            ++lastRandom[i];
        } else {
            // All 72 random bits were used up within one ms: borrow the next ms.
            ++nowMs;
        }
    } else {
        for (auto& r : lastRandom) r = static_cast<int>(random() % 64);
        // Leave headroom so increments within one ms rarely wrap.
        lastRandom[0] &= 31;
    }
    lastMs = nowMs;
    std::string id(20, ' ');
    std::int64_t t = nowMs;
    for (int i = 7; i >= 0; --i) {
        id[i] = kAlphabet[t % 64];
        t /= 64;
    }
    for (int i = 0; i < 12; ++i) id[8 + i] = kAlphabet[lastRandom[i]];
    return id;
}

}  // namespace server
