// The settings of smashwick-server. One table gives each setting its flag, its key in the
// --config file (the flag's name without its dashes), its kind, its help line and where it goes
// in ServerOptions, so the command line, the config file and --help cannot drift apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"

namespace server {

struct ProgramOptions {
    ServerOptions server;  // the library's defaults, with the request log on
    bool help = false;
    bool webChosen = false;      // --web was given (a folder, or none); else DefaultWebDir applies
    bool consoleChosen = false;  // the same for --console and DefaultConsoleDir
};

// Parses the serving command line (the arguments after the program name). A --config FILE is
// read first wherever it stands, and flags given on the command line win over its keys; a
// repeatable flag given on the command line replaces the file's whole list. False with a
// message that names the flag, or the file and key, at fault. --port and --data are required
// unless --help is asked for.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* out,
                         std::string* error);

// The web build a server serves when --web is not given: the first folder `web` holding an
// index.html in the binary's own folder or one of the four above it (so build/web beside
// build/release/app/server/smashwick-server), found from the binary's real path. Empty when
// there is none.
std::filesystem::path DefaultWebDir(const std::filesystem::path& binary);
// The console's page the same way: a folder `console` holding an index.html (build/console).
std::filesystem::path DefaultConsoleDir(const std::filesystem::path& binary);

// --help: the commands, then every setting with its flag, config key, default and meaning.
std::string ProgramHelp();

// Every setting's name (its flag without the dashes, and its config key), in --help's order.
std::vector<std::string> SettingNames();

// Sizes as operators write them: 1048576, 256KiB, 1MiB, 8GiB (B, KiB, MiB, GiB, TiB).
bool ParseSize(std::string_view text, std::uint64_t* bytes);
// The shortest exact way to write `bytes` so ("16MiB", "1000").
std::string SizeText(std::uint64_t bytes);

}  // namespace server
