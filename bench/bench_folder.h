#pragma once
// A fresh folder under the system's temporary one for a benchmark's data, removed with it, so a
// run never touches a player's settings or another run's files.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

struct Folder {
    explicit Folder(const std::string& prefix = "smashwick") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::filesystem::path path;
};

}  // namespace bench
