/*
 * Load only checks and records a name; TakePending later hands it over once, Find gives its
 * builder, and SetCurrent logs the load. All of them share one process-wide state, which has no
 * lock.
 */
#include "engine/core/screen_registry.h"

#include "engine/core/time.h"
#include "engine/platform/log.h"

namespace engine {

namespace {
struct ScreenState {
    std::map<std::string, Screens::Builder> builders;
    std::string current;
    std::string pending;
    std::vector<Screens::Loaded> history;
};
// Built on first call, so Register also works from static initialisers of other source files.
ScreenState& State() {
    static ScreenState state;
    return state;
}
}  // namespace

void Screens::Register(const std::string& name, Builder build) {
    // Registering a name again replaces its builder.
    State().builders[name] = std::move(build);
}

bool Screens::IsRegistered(const std::string& name) {
    return State().builders.count(name) > 0;
}

std::vector<std::string> Screens::Names() {
    std::vector<std::string> names;
    for (auto& [name, b] : State().builders) names.push_back(name);
    return names;
}

bool Screens::Load(const std::string& name) {
    if (!IsRegistered(name)) {
        Log::Warning("Screens: no screen named \"" + name + "\"; the current screen stays.");
        return false;
    }
    // One slot, not a queue: Load("A") then Load("B") leaves only "B" pending.
    State().pending = name;
    return true;
}

const std::string& Screens::Current() {
    return State().current;
}
const std::string& Screens::Pending() {
    return State().pending;
}

const std::vector<Screens::Loaded>& Screens::History() {
    return State().history;
}

void Screens::Clear() {
    State().current.clear();
    State().pending.clear();
    State().history.clear();
}

std::string Screens::TakePending() {
    std::string name;
    // The swap empties the slot, so a Load made after this stays pending for the next take.
    name.swap(State().pending);
    return name;
}

void Screens::SetCurrent(const std::string& name) {
    State().current = name;
    State().history.push_back({name, Time::frameCount()});
}

const Screens::Builder* Screens::Find(const std::string& name) {
    auto& builders = State().builders;
    auto it = builders.find(name);
    // Map nodes do not move, so the pointer survives later registrations of other names.
    return it == builders.end() ? nullptr : &it->second;
}

}  // namespace engine
