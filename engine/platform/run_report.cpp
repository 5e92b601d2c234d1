/*
 * Keeps a list of named functions and calls them only when the report is built. Adding, removing
 * and looking up all go through one shared list, in which a name occurs at most once.
 */
#include "engine/platform/run_report.h"

#include <algorithm>

namespace engine {

// Created on first use, so registration works even during static initialization.
std::vector<Report::Entry>& Report::Entries() {
    static std::vector<Entry> entries;
    return entries;
}

void Report::AddField(const std::string& name, Field field) {
    auto& entries = Entries();
    for (auto& e : entries)
        if (e.name == name) {
            e.field = std::move(field);
            return;
        }
    entries.push_back({name, std::move(field)});
}

void Report::RemoveField(const std::string& name) {
    std::erase_if(Entries(), [&](const Entry& e) { return e.name == name; });
}

bool Report::HasField(const std::string& name) {
    auto& entries = Entries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry& e) { return e.name == name; });
}

nlohmann::json Report::Build() {
    nlohmann::json out = nlohmann::json::object();
    // An empty function yields null instead of throwing. Fields must not add or remove fields
    // here, as that would invalidate the loop.
    for (const auto& e : Entries()) out[e.name] = e.field ? e.field() : nlohmann::json();
    return out;
}

}  // namespace engine
