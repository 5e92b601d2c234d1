// A fresh folder under the system's temporary one, removed with everything in it when the
// object goes, so a test, a benchmark or a bake never sees another run's files or touches a
// player's own.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
  public:
    // Throws std::runtime_error when no folder can be made: nothing may run in a shared one.
    explicit TempFolder(const std::string& prefix = "smashwick");
    // Gives the owner every permission back first, so a test that made the folder read-only
    // still leaves nothing behind.
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
