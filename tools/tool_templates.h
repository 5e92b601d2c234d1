// What the game reads from a tool template without building it: the tool bar shows a
// template's name, instruction and sprite, and the input controller acts on its kind, long
// before (and without) any object of it existing. A template is a recipe, so the content that
// builds a tool template records these facts here once, from the same values its recipe puts on
// the Tool component and the sprite renderer.
#pragma once

#include <memory>
#include <string>

#include "tools/tool.h"

namespace engine {
struct Sprite;
struct Template;
}  // namespace engine

struct ToolDescription {
    Tool::Kind kind = Tool::Kind::UNDEFINED;
    std::string toolName;
    std::string instruction;
    bool isStackable = false;
    std::shared_ptr<engine::Sprite> sprite;  // the sprite renderer's sprite of the template
};

class ToolTemplates {
  public:
    // Records (or replaces) the description of `tool`.
    static void Describe(const engine::Template& tool, ToolDescription description);
    // The description of `tool`, or nullptr for a template nobody described.
    static const ToolDescription* Find(const engine::Template& tool);
    // The kind of `tool`; UNDEFINED for a template nobody described.
    static Tool::Kind KindOf(const engine::Template& tool);
    // Puts the description's texts and kind on a tool component (the recipes use it).
    static void Apply(const ToolDescription& description, Tool& tool);
};
