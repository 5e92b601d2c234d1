// The program's runs: headless (fixed frame time, script, screenshot and report) and windowed.
// Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "app/smashwick/options.h"

namespace smashwick {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // a file could not be written, no renderer
inline constexpr int kExitUsage = 2;       // bad flags, unreadable or malformed script
inline constexpr int kExitMissingTap = 3;  // the script tapped an object that did not exist

// The whole program: parses `args` (without the program name) and runs.
int Main(const std::vector<std::string>& args);

int RunHeadless(const Options& options);
int RunWindowed(const Options& options);

// Whether a display server is there to open a window on (DISPLAY or WAYLAND_DISPLAY set).
bool HasDisplay();

}  // namespace smashwick
