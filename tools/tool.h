// Tool: the base of every tool component (bombs, dynamite, the nuke, the UFO, ...). It carries
// the texts and the kind the tool bar and the input controller read from a tool template, and
// ties each tool object into the scene's life: when its object starts it joins the play
// screen's tool holder, subscribes its Destruct to GameRules::RemoveTool and calls Init. The
// four kind classes decide how a tool object answers the input events of ToolManager.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"

namespace engine {
class Object;
class Rigidbody2D;
}  // namespace engine

class Tool : public engine::Component {
  public:
    enum class Kind : std::int32_t {
        UNDEFINED = 0,
        THROWABLE = 1,
        PLACEABLE = 2,
        MOVABLE = 3,
        SPECIAL = 4,
    };

    // Set on the template and never written by code.
    Kind kind = Kind::UNDEFINED;
    std::string instruction;  // the tool bar's one-line hint
    std::string toolName;     // the name on the tool bar entry

    // Subscribes the kind's (or the concrete tool's) handlers. Called once from Start.
    virtual void Init() = 0;
    // Cuts every subscription the tool made and destroys its object. Safe to call at any
    // moment of the tool's life and more than once.
    virtual void Destruct() = 0;

    // The rigid body on the tool's own object (nullptr on a template without one).
    engine::Rigidbody2D* GetRigidbody() const;

    // Parent to the tool holder, subscribe Destruct to RemoveTool, Init.
    void Start() override;

    // The template's stacking flag; nothing in the game reads it yet.
    void SetStackable(bool stackable) { isStackable = stackable; }

    // Points the sea at Tool::Destruct, so a tool that falls in leaves through its own
    // Destruct. The content's screen builders call it; it may be called any number of times.
    static void InstallSeaHook();

    // The play screen's tool holder, or nullptr when no play screen holds one. The tools sit
    // below the screens, so WorldView puts its getter here when it wakes; unset, a tool stays
    // where it was made.
    static inline engine::Object* (*playScreenToolHolder)() = nullptr;

  protected:
    bool isStackable = false;

    // The explosion every explosive ends in: an EXPLOSION effect of `intensity` where the
    // tool stands now. The caller destructs the tool afterwards.
    void SummonExplosion(float intensity) const;
};
