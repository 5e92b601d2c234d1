// The browser opens a checked link in a new tab, cut off from the game's page.
#include <emscripten/emscripten.h>

#include "engine/platform/log.h"
#include "engine/platform/open_link_launch.h"

// JavaScript in EM_JS blocks below: the format check reads only the includes above.
// clang-format off

namespace engine {

bool LaunchOpener(const std::string& target, const std::optional<std::filesystem::path>&,
                  const std::string& shown) {
    // A page has no files to hand over: only links reach the browser.
    if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) {
        Log::Warning("cannot open '" + shown + "' in a browser");
        return false;
    }
    // With noopener the browser answers null even when the tab opened: nothing to check.
    EM_ASM({ window.open(UTF8ToString($0), "_blank", "noopener,noreferrer"); }, target.c_str());
    return true;
}

}  // namespace engine
// clang-format on
