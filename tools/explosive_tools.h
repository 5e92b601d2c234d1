// The six explosives. They differ in what sets them off and how strong the blast is (the
// intensity handed to Effects::SummonEffect; the force is 2 x intensity x explosionFactor):
//   BombTool           thrown, fuse 1.5..2.5 s                      1000
//   ProximityBombTool  thrown, any contact (also while held)          400
//   RemoteBombTool     dropped, sticks, GameRules::Explode            500
//   DynamiteTool       dropped, fuse 1.5..2.5 s                      2000
//   MegaDynamiteTool   dropped, fuse 1.5..2.5 s                    100000
//   NukeTool           dropped, any contact                         30000
#pragma once

#include "engine/core/contact.h"
#include "tools/tool_kinds.h"

// The fuse tools draw their fuse uniformly from this range, in seconds.
struct Fuse {
    static constexpr float shortest = 1.5f;
    static constexpr float longest = 2.5f;
    static float Draw();
};

class BombTool : public ToolThrowable {
  public:
    static constexpr float intensity = 1000;
    // Listens to Throw only (it is not moved by the pointer) and lights the fuse.
    void Init() override;
    void Explode();
};

class ProximityBombTool : public ToolThrowable {
  public:
    static constexpr float intensity = 400;
    void OnContactBegin(const engine::Contact& contact) override;
};

class RemoteBombTool : public ToolThrowable {
  public:
    static constexpr float intensity = 500;
    // Listens to GameRules::Explode only.
    void Init() override;
    // Stops dead on everything but another remote bomb.
    void OnContactStay(const engine::Contact& contact) override;
    void OnExplode();
    void Destruct() override;
};

class DynamiteTool : public ToolPlacable {
  public:
    static constexpr float intensity = 2000;
    // Lights the fuse; it does not listen to Place.
    void Init() override;
    void Explode();
};

class MegaDynamiteTool : public ToolPlacable {
  public:
    static constexpr float intensity = 100000;
    void Init() override;
    void Explode();
};

// The nuke replaces the whole start of Tool: it only whistles while it falls. It is not in the
// tool holder and not removed by a scene load, so a nuke in the air lands in the next scene.
class NukeTool : public ToolPlacable {
  public:
    static constexpr float intensity = 30000;
    void Start() override;
    void OnContactBegin(const engine::Contact& contact) override;
};
