// The nine tool templates and the sprites they wear, all tagged "Tool": BombTool,
// ProximityBombTool, RemoteBombTool, DynamiteTool, MegaDynamiteTool, NukeTool, UfoTool,
// MeteorTool and BasketballTool. Each carries its tool component with its kind, name and
// instruction, a rigid body and collider, and a sprite renderer; ToolTemplates describes each
// one for the tool bar and the input controller.
#pragma once

#include <string>
#include <vector>

// The sprites they wear (ToolSprite) are painted in tool_sprites.cpp.
#include "content/tool_sprites.h"

namespace engine {
struct Template;
}  // namespace engine

namespace content {

// The template names, in the order RegisterToolTemplates returns them.
const std::vector<std::string>& ToolTemplateNames();

// Registers the nine templates (again only when missing, so every screen builder may call it),
// describes them in ToolTemplates, points the sea at Tool::Destruct, and returns the templates
// ready for Assets.toolPrefabs.
std::vector<const engine::Template*> RegisterToolTemplates();

}  // namespace content
