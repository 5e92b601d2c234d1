// Counters on the database: the server adds to the stored number itself, in one request
// ({".sv": {"increment": n}}), so any number of players adding at the same moment each count
// exactly once and nobody waits, retries or gives up. A read-then-write (cloud/transaction.h)
// is only for values that have to be computed from the old one.
#pragma once

#include <cstdint>

#include "cloud/database.h"

namespace cloud {

// Adds `by` (negative takes away) to the number at `ref`. On success the completion's snapshot
// holds the value the server stored, read from its answer. A node that holds no number becomes
// `by`, as the server applies the addition; where that must not happen (the game's shared
// counters) the database's rules refuse the write, and the completion fails with the refusal.
void IncrementBy(const Reference& ref, std::int64_t by, CompletionCallback done = nullptr);

// Adds one.
void Increment(const Reference& ref, CompletionCallback done = nullptr);

}  // namespace cloud
