// Read-modify-write of one node through the database's conditional writes: read with an ETag,
// compute, write with if-match; when another writer came first (412) compute again from the
// value the server returned, after a short random pause that grows with every try.
#pragma once

#include <functional>
#include <optional>

#include "cloud/database.h"

namespace cloud {

// `update` gets the current value (none when absent) and returns the new one, or nullopt to
// leave the node alone (the completion then fails with "unchanged: ..."). It may run several
// times and on a worker thread. `maxTries` <= 0 means no limit.
void Transaction(const Reference& ref, std::function<std::optional<Variant>(const Variant&)> update,
                 CompletionCallback done, int maxTries = 25);

// Adds one to the integer at `ref`. A node that is missing or whose text form is not a whole
// number is left as it is, and the completion says so.
void Increment(const Reference& ref, CompletionCallback done = nullptr, int maxTries = 25);

}  // namespace cloud
