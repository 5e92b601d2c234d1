// The platform's half of OpenLink: handing a checked link or file to whatever opens it. The
// checks and the record stay in open_link.cpp for every platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// Opens `target` (already checked). `program` is the opener a test chose, if any; `shown` is
// the target as the log may show it. False when it could not be handed over.
bool LaunchOpener(const std::string& target, const std::optional<std::filesystem::path>& program,
                  const std::string& shown);

}  // namespace engine
