/*
 * Looks up one link in config.json and falls back to the caller's default whenever a step fails.
 * The file is read anew on each call.
 */
#include "views/link_settings.h"

#include <nlohmann/json.hpp>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/open_link.h"

std::string LinkSettings::Get(const std::string& key, const std::string& defaultValue) {
    const auto file = engine::DataDirectory::Path() / "config.json";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return defaultValue;
    auto text = engine::ReadTextFile(file);
    if (!text) return defaultValue;
    // With exceptions off, malformed JSON gives a discarded value, which fails is_object below.
    const nlohmann::json config = nlohmann::json::parse(text.Value(), nullptr, false);
    if (!config.is_object() || !config.contains(key)) return defaultValue;
    const nlohmann::json& value = config[key];
    // Only the configured value is checked; the default is returned as it is, so it may be a file
    // link.
    if (value.is_string() && engine::LinkOpener::IsOpenableUrl(value.get<std::string>()))
        return value.get<std::string>();
    engine::Log::Warning("config.json: \"" + key + "\" is not an http(s) link; using the default");
    return defaultValue;
}
