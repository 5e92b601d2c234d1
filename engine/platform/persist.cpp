#include "engine/platform/persist.h"

namespace engine {

// The desktop's data folder is on disk: WriteFileAtomic's fsync already kept it.
void PersistDataFolder() {}

}  // namespace engine
