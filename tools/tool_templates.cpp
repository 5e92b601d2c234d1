#include "tools/tool_templates.h"

#include <map>

#include "engine/core/template.h"

namespace {

// Keyed by the template's name: the registry replaces a template of the same name in place,
// and a description should follow it.
std::map<std::string, ToolDescription>& Descriptions() {
    static std::map<std::string, ToolDescription> descriptions;
    return descriptions;
}

}  // namespace

void ToolTemplates::Describe(const engine::Template& tool, ToolDescription description) {
    Descriptions()[tool.name] = std::move(description);
}

const ToolDescription* ToolTemplates::Find(const engine::Template& tool) {
    auto it = Descriptions().find(tool.name);
    return it == Descriptions().end() ? nullptr : &it->second;
}

Tool::Kind ToolTemplates::KindOf(const engine::Template& tool) {
    const ToolDescription* description = Find(tool);
    return description ? description->kind : Tool::Kind::UNDEFINED;
}

void ToolTemplates::Apply(const ToolDescription& description, Tool& tool) {
    tool.kind = description.kind;
    tool.toolName = description.toolName;
    tool.instruction = description.instruction;
    tool.SetStackable(description.isStackable);
}
