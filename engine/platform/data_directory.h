// The game's persistent data directory: $XDG_DATA_HOME/smashwick2 (or ~/.local/share/smashwick2)
// unless --data-dir names another. Created on first use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

class DataDirectory {
  public:
    static const std::filesystem::path& Path();
    static void Set(const std::filesystem::path& dir);  // --data-dir; creates it

    // A file name built from outside input (a scene name, a downloaded record's key) resolved
    // inside the directory. Refuses (nullopt) anything that would leave it: separators, "..",
    // absolute paths, NUL bytes, empty names.
    static std::optional<std::filesystem::path> Resolve(const std::string& fileName);
};

}  // namespace engine
