// The report of a headless run (--report): one JSON object whose fields come from a registry,
// so each part of the game adds what an outside check needs to know about it (the demo adds
// boxesAtRest; the world adds destruction, bucks, blocks, ...). Fields are computed when the
// report is written, after the last frame.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace engine {

class Report {
  public:
    using Field = std::function<nlohmann::json()>;

    // Adds a field, or replaces the one of that name (a screen built again re-registers its
    // fields). The function must stay safe to call for as long as it is registered: read
    // through searches or Refs, never captured raw pointers.
    static void AddField(const std::string& name, Field field);
    static void RemoveField(const std::string& name);
    static bool HasField(const std::string& name);

    // Every field, computed now (the object's keys come out sorted, as nlohmann::json keeps them).
    static nlohmann::json Build();

  private:
    struct Entry {
        std::string name;
        Field field;
    };
    static std::vector<Entry>& Entries();
};

}  // namespace engine
