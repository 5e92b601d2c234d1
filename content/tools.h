// The nine tool templates and the sprites they wear, all tagged "Tool": BombTool,
// ProximityBombTool, RemoteBombTool, DynamiteTool, MegaDynamiteTool, NukeTool, UfoTool,
// MeteorTool and BasketballTool. Each carries its tool component with its kind, name and
// instruction, a rigid body and collider, and a sprite renderer; ToolTemplates describes each
// one for the tool bar and the input controller.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {
struct Sprite;
struct Template;
}  // namespace engine

namespace content {

// Tool sprites are drawn at this many pixels per world unit.
inline constexpr float kToolPixelsPerUnit = 128;

// The template names, in the order RegisterToolTemplates returns them.
const std::vector<std::string>& ToolTemplateNames();

// Registers the nine templates (again only when missing, so every screen builder may call it),
// describes them in ToolTemplates, points the sea at Tool::Destruct, and returns the templates
// ready for Assets.toolPrefabs.
std::vector<const engine::Template*> RegisterToolTemplates();

// The sprite of a tool template by name (drawn once, then shared); nullptr for an unknown name.
std::shared_ptr<engine::Sprite> ToolSprite(const std::string& name);

}  // namespace content
