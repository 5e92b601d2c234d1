/*
 * Turns one table of recipes into engine templates, one for each tool. A recipe pairs a template
 * name and a description with a function that gives a new root object its body, colliders and
 * extras. RegisterToolTemplates wraps that function in a fuller builder that also adds the tag,
 * sprite, readable size and tool component, then hands the description to ToolTemplates. The
 * template name joins these parts: the sprite, the size and the component are all looked up by it,
 * so a new or renamed tool has to be changed in each lookup.
 */
#include "content/tools.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "content/tool_shapes.h"
#include "content/tool_sprites.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "tools/blink.h"
#include "tools/bounce_sound.h"
#include "tools/explosive_tools.h"
#include "tools/meteor_flight.h"
#include "tools/special_tools.h"
#include "tools/tool_templates.h"
#include "tools/tractor_beam.h"
#include "views/readable_size.h"
#include "views/tool_cue.h"
#include "world/gravity.h"

namespace content {
namespace {

using engine::Vec2;
using namespace tool_shapes;

// The description is written without its sprite; RegisterToolTemplates sets that on a copy.
struct ToolRecipe {
    const char* name;
    ToolDescription description;
    // Runs on a root that has its tag but no sprite renderer yet; the tool component follows
    // later, from AddToolComponent.
    std::function<void(engine::Object&)> build;  // body, colliders, tool component, extras
};

// Apply works on the live component, so the component has to be added first.
template <class T>
T* AddTool(engine::Object& root, const ToolDescription& description) {
    T* tool = root.AddComponent<T>();
    ToolTemplates::Apply(description, *tool);
    return tool;
}

// Angular drag is the same 0.3 for every tool. The body is returned so that a recipe can set what
// only it needs, such as isBullet or freezeRotation.
engine::Rigidbody2D* AddBody(engine::Object& root, float mass, float drag = 0.05f) {
    auto* body = root.AddComponent<engine::Rigidbody2D>();
    body->mass = mass;
    body->linearDrag = drag;
    body->angularDrag = 0.3f;
    return body;
}

engine::CircleCollider2D* AddCircle(engine::Object& root, float radius, float friction,
                                    float bounciness) {
    auto* circle = root.AddComponent<engine::CircleCollider2D>();
    circle->radius = radius;
    circle->friction = friction;
    circle->bounciness = bounciness;
    return circle;
}

// The size is given in whole sides, not half extents: ReadableWorldSize reads the same constants
// as full lengths.
engine::BoxCollider2D* AddBox(engine::Object& root, Vec2 size, float friction, float bounciness) {
    auto* box = root.AddComponent<engine::BoxCollider2D>();
    box->size = size;
    box->friction = friction;
    box->bounciness = bounciness;
    return box;
}

// The table is built on the first call and never changes afterwards, so references to its entries
// stay valid for the rest of the run. Its order is also the order of ToolTemplateNames and of the
// templates returned by RegisterToolTemplates.
const std::vector<ToolRecipe>& Recipes() {
    using Kind = Tool::Kind;
    static const std::vector<ToolRecipe> recipes = [] {
        std::vector<ToolRecipe> r;
        r.push_back(
            {"BombTool",
             {Kind::THROWABLE, "Bomb", "Flick to THROW the bomb before it blows!", false, nullptr},
             [](engine::Object& root) {
                 // A thrown bomb can cross a thin block within one physics step; isBullet asks for
                 // continuous collision so that it hits instead of passing through.
                 AddBody(root, 1.2f)->isBullet = true;
                 AddCircle(root, kBombRadius, 0.5f, 0.25f);
                 root.AddComponent<Gravity>();
             }});
        r.push_back({"ProximityBombTool",
                     {Kind::THROWABLE, "Proximity Bomb",
                      "Drag and THROW: it blows on the first touch!", false, nullptr},
                     [](engine::Object& root) {
                         AddBody(root, 1.0f)->isBullet = true;
                         AddCircle(root, kBombRadius, 0.5f, 0.1f);
                         root.AddComponent<Gravity>();
                         // It blows at the first touch while it follows the finger: a beating
                         // ring says so until the throw.
                         engine::Object& ring =
                             *engine::Runtime::Current().CreateObject("FollowCue", &root);
                         // The ring and the UFO's beam take a positive z and the LED a negative
                         // one, so they lie on opposite sides of the tool's own sprite in depth.
                         ring.transform().SetLocalPosition({0, 0, 0.05f});
                         auto* look = ring.AddComponent<engine::SpriteRenderer>();
                         look->sprite = ToolSprite("ProximityRing");
                         // Four radii is twice the bomb's diameter, so the ring's square reaches
                         // one radius past the bomb on each side.
                         look->drawSize = Vec2{kBombRadius * 4, kBombRadius * 4};
                         ring.AddComponent<ToolCue>()->whileHeld = true;
                     }});
        r.push_back({"RemoteBombTool",
                     {Kind::THROWABLE, "Remote Bomb",
                      "TAP to stick bombs, then press the button to blow them all!", true, nullptr},
                     [](engine::Object& root) {
                         AddBody(root, 0.8f, 0.3f);
                         // High friction and no bounce help the bomb stay where it lands.
                         AddBox(root, kRemoteSize, 1.0f, 0);
                         root.AddComponent<Gravity>();
                         engine::Object& led =
                             *engine::Runtime::Current().CreateObject("Led", &root);
                         led.transform().SetLocalPosition({kRemoteLed, -0.01f});
                         led.AddComponent<engine::SpriteRenderer>()->sprite =
                             ToolSprite("RemoteBombLed");
                         led.AddComponent<Blink>();
                     }});
        r.push_back({"DynamiteTool",
                     {Kind::PLACEABLE, "Dynamite", "TAP to place the dynamite and stand back!",
                      true, nullptr},
                     [](engine::Object& root) {
                         AddBody(root, 0.6f, 0.2f);
                         AddBox(root, kStickSize, 0.8f, 0);
                         root.AddComponent<Gravity>();
                     }});
        r.push_back({"MegaDynamiteTool",
                     {Kind::PLACEABLE, "Mega Dynamite",
                      "TAP to place the mega dynamite: nothing stays standing!", true, nullptr},
                     [](engine::Object& root) {
                         // About four times the mass of the plain dynamite (2.5 against 0.6), with
                         // the same drag, friction and lack of bounce.
                         AddBody(root, 2.5f, 0.2f);
                         AddBox(root, kBundleSize, 0.8f, 0);
                         root.AddComponent<Gravity>();
                     }});
        r.push_back({"NukeTool",
                     {Kind::PLACEABLE, "Nuke", "TAP high above the building to drop the NUKE!",
                      false, nullptr},
                     [](engine::Object& root) {
                         auto* body = AddBody(root, 8.0f, 0.1f);
                         // Keeps the nuke upright while it falls, whatever it strikes on the way.
                         body->freezeRotation = true;
                         body->isBullet = true;
                         // The collider is 90% of the nuke's width and 85% of its height, while
                         // ReadableWorldSize goes by the full height.
                         AddBox(root, {kNukeSize.x * 0.9f, kNukeSize.y * 0.85f}, 0.4f, 0);
                         root.AddComponent<Gravity>();
                     }});
        r.push_back(
            {"UfoTool",
             {Kind::MOVABLE, "UFO", "HOLD and drag the UFO to beam blocks up!", false, nullptr},
             [](engine::Object& root) {
                 // A kinematic body is not pushed by forces or contacts, so the UFO stays where it
                 // is put and needs no Gravity component.
                 AddBody(root, 10.0f)->bodyType = engine::BodyType::KINEMATIC;
                 auto* hull = root.AddComponent<engine::PolygonCollider2D>();
                 // A convex hexagon listed counter-clockwise from the left tip, 2.2 units wide and
                 // 0.69 high.
                 hull->points = {{-1.1f, -0.02f}, {-0.7f, -0.24f}, {0.7f, -0.24f},
                                 {1.1f, -0.02f},  {0.4f, 0.45f},   {-0.4f, 0.45f}};
                 hull->friction = 0.6f;
                 root.AddComponent<TractorBeam>();
                 engine::Object& beam = *engine::Runtime::Current().CreateObject("Beam", &root);
                 beam.transform().SetLocalPosition({0, -0.2f, 0.5f});
                 auto* look = beam.AddComponent<engine::SpriteRenderer>();
                 // The size below comes to 2 * 9 * tan(22 degrees) + 1, about 8.27 units wide, by
                 // 9 long: a cone opening 22 degrees to each side, plus one unit of width. The
                 // numbers are typed in here, so a change to the beam's reach has to be repeated
                 // in this line.
                 look->sprite = ToolSprite("UfoBeam");
                 // The cone as wide and as long as the beam's reach.
                 look->drawSize = Vec2{2 * 9 * std::tan(22 * engine::kDeg2Rad) + 1, 9};
                 // It beats, so the player sees where it lifts.
                 auto* cue = beam.AddComponent<ToolCue>();
                 cue->minAlpha = 0.55f;
                 cue->speed = 9;
             }});
        r.push_back(
            {"MeteorTool",
             {Kind::SPECIAL, "Meteor", "TAP anywhere to call down a METEOR!", false, nullptr},
             [](engine::Object& root) {
                 // By far the heaviest body in the table (the next is the UFO at 10), and with no
                 // linear drag to slow it.
                 auto* body = AddBody(root, 200.0f, 0);
                 body->isBullet = true;
                 body->freezeRotation = true;
                 AddCircle(root, kMeteorRadius, 0.6f, 0.05f);
                 root.AddComponent<MeteorFlight>();
                 // Gravity is present but switched off, so it does not act on the meteor unless
                 // something enables it.
                 root.AddComponent<Gravity>()->enabled = false;
             }});
        r.push_back({"BasketballTool",
                     {Kind::THROWABLE, "Basketball", "Flick to THROW the ball: score a slam dunk!",
                      true, nullptr},
                     [](engine::Object& root) {
                         AddBody(root, 0.6f, 0.02f);
                         // The 0.8 is the highest bounciness set in the table; together with the
                         // low drag it keeps the ball bouncing for long.
                         AddCircle(root, kBallRadius, 0.6f, 0.8f);
                         root.AddComponent<Gravity>();
                         root.AddComponent<BounceSound>();
                     }});
        return r;
    }();
    return recipes;
}

// The longer side of each small tool, which ReadableSize keeps readable on the screen; 0 for
// the UFO and the meteor, big enough at every zoom.
float ReadableWorldSize(const std::string& name) {
    // A round tool's longer side is its diameter.
    if (name == "BombTool" || name == "ProximityBombTool") return 2 * kBombRadius;
    if (name == "RemoteBombTool") return kRemoteSize.x;
    if (name == "DynamiteTool") return kStickSize.y;
    if (name == "MegaDynamiteTool") return kBundleSize.y;
    if (name == "NukeTool") return kNukeSize.y;
    if (name == "BasketballTool") return 2 * kBallRadius;
    // An unknown name also ends here, and the caller then adds no ReadableSize.
    return 0;
}

// The tool component each recipe carries, by template name.
void AddToolComponent(const std::string& name, engine::Object& root, const ToolDescription& d) {
    // The component's type is a template argument, so the name has to be matched by hand. A name
    // without a branch gets no tool component and no error, so each new recipe needs a branch
    // here.
    if (name == "BombTool")
        AddTool<BombTool>(root, d);
    else if (name == "ProximityBombTool")
        AddTool<ProximityBombTool>(root, d);
    else if (name == "RemoteBombTool")
        AddTool<RemoteBombTool>(root, d);
    else if (name == "DynamiteTool")
        AddTool<DynamiteTool>(root, d);
    else if (name == "MegaDynamiteTool")
        AddTool<MegaDynamiteTool>(root, d);
    else if (name == "NukeTool")
        AddTool<NukeTool>(root, d);
    else if (name == "UfoTool")
        AddTool<UfoTool>(root, d);
    else if (name == "MeteorTool")
        AddTool<MeteorTool>(root, d);
    else if (name == "BasketballTool")
        AddTool<BasketballTool>(root, d);
}

}  // namespace

// Reads only the recipes and registers nothing, so it can be called before RegisterToolTemplates.
const std::vector<std::string>& ToolTemplateNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const ToolRecipe& recipe : Recipes()) out.emplace_back(recipe.name);
        return out;
    }();
    return names;
}

// On a repeated call the sea hook and the descriptions are set again, while templates found by
// name are reused.
std::vector<const engine::Template*> RegisterToolTemplates() {
    Tool::InstallSeaHook();
    std::vector<const engine::Template*> out;
    for (const ToolRecipe& recipe : Recipes()) {
        const engine::Template* t = engine::Templates::Find(recipe.name);
        if (!t) {
            // The builder outlives this loop, so it holds its own copy of the name. The recipe is
            // captured by reference, which works because the table is static and is not resized.
            const std::string name = recipe.name;
            t = engine::Templates::Register(
                {name, [name, &recipe](engine::Object& root) {
                     root.tag = "Tool";
                     // The recipe's parts come first and the tool component last, so the body,
                     // colliders and sprite are already on the root when the tool is added.
                     recipe.build(root);
                     root.AddComponent<engine::SpriteRenderer>()->sprite = ToolSprite(name);
                     if (const float size = ReadableWorldSize(name); size > 0)
                         root.AddComponent<ReadableSize>()->worldSize = size;
                     AddToolComponent(name, root, recipe.description);
                 }});
        }
        // A copy, because the recipe table is const and shared by all later calls.
        ToolDescription description = recipe.description;
        description.sprite = ToolSprite(recipe.name);
        ToolTemplates::Describe(*t, std::move(description));
        out.push_back(t);
    }
    return out;
}

}  // namespace content
