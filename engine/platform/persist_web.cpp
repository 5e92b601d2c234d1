#include <emscripten/emscripten.h>

#include "engine/platform/persist.h"

// JavaScript in EM_JS blocks below: the format check reads only the includes above.
// clang-format off

namespace engine {

// One sync at a time: writes that land while one runs are taken by one more after it.
void PersistDataFolder() {
    EM_ASM({
        if (!Module.smashwickPersist) return;  // the page mounted no IndexedDB folder
        Module.smashwickPersist();
    });
}

}  // namespace engine
// clang-format on
