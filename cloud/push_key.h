// Push keys: 20 characters from "-0-9A-Z_a-z" in ASCII order, 8 of creation time in ms and 12
// random ones counted up within the same millisecond, so text order is creation order.
#pragma once

#include <cstdint>
#include <string>

namespace cloud {

// Thread-safe; `nowMs` is for tests (0: the system clock).
std::string NewPushKey(std::int64_t nowMs = 0);

}  // namespace cloud
