// Read-modify-write of one node through the database's conditional writes: read with an ETag,
// compute, write with if-match; when another writer came first (412) compute again from the
// value the server returned, after a short random pause that grows with every try. Under many
// writers at once most tries collide, so this is only for a new value that must be computed
// from the old one; adding to a counter is cloud/increment.h, one request that never collides.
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

}  // namespace cloud
