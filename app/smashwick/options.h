// The command line of the smashwick program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/result.h"

namespace smashwick {

struct Options {
    bool headless = false;
    bool realtime = false;   // pace headless frames to the wall clock, 60 a second
    long long frames = 600;  // headless frames, or a frame limit in a window
    bool framesGiven = false;
    std::optional<std::filesystem::path> dataDir;
    std::optional<std::filesystem::path> script;
    std::optional<std::filesystem::path> screenshot;
    std::optional<std::filesystem::path> report;
    std::optional<std::string> screen;    // start on this screen instead of the first one
    std::optional<std::string> scene;     // a built-in scene's name or a scene text file
    std::optional<std::string> server;    // origin of a running smashwick-server
    std::optional<std::string> buyScene;  // open the purchase dialog of this built-in scene
    std::uint64_t seed = 1;               // random numbers of a headless run
    // --now: the local time at frame 0 in ticks (100 ns since 0001-01-01), advancing with game
    // time.
    std::optional<std::int64_t> nowTicks;
    // Developer tools: store this run's start as a work-time stamp, print a project's work
    // time, show the play screen's debug panel.
    bool trackWorkTime = false;
    std::optional<std::string> workTime;
    bool debugOverlay = false;
    int width = 1920;  // headless screen size in pixels
    int height = 1080;
    bool help = false;
};

inline constexpr long long kDefaultFrames = 600;

// Parses the arguments after the program name. Unknown flags, missing or bad values fail with
// a message meant for the player ("--frames needs a whole number from 1, not 'x'").
engine::Result<Options> ParseOptions(const std::vector<std::string>& args);

// The --help text: every flag with one line each.
std::string HelpText();

}  // namespace smashwick
