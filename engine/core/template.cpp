/*
 * Holds the templates in one map, built on first use, and hands out pointers to its entries.
 * Registering a known name overwrites the entry in place, so older pointers then see the new
 * recipe.
 */
#include "engine/core/template.h"

namespace engine {

std::map<std::string, Template>& Templates::Registry() {
    static std::map<std::string, Template> registry;
    return registry;
}

const Template* Templates::Register(Template t) {
    auto& registry = Registry();
    // Copied first, because the move below takes t's name with it.
    std::string key = t.name;
    // Assigning into an existing node keeps pointers handed out earlier valid.
    auto [it, inserted] = registry.try_emplace(key);
    it->second = std::move(t);
    return &it->second;
}

const Template* Templates::Find(const std::string& name) {
    auto& registry = Registry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : &it->second;
}

std::vector<std::string> Templates::Names() {
    std::vector<std::string> names;
    for (auto& [name, t] : Registry()) names.push_back(name);
    return names;
}

void Templates::Clear() {
    Registry().clear();
}

}  // namespace engine
