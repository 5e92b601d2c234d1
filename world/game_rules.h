// GameRules: the game's process-wide state (player settings, currency, banked destruction, the
// scene in play, the chosen tool, the camera zoom handed between screens), the seven global
// events through which scene loading, tools and blocks coordinate, and the destruction measure
// with the rule by which destruction earns bucks. Game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/event.h"

namespace engine {
struct Template;
}
class DestructionScene;
class Material;

class GameRules {
  public:
    using REMOVETOOL = engine::Event<>;
    using EXPLODE = engine::Event<>;
    using TOOLCHANGED = engine::Event<>;
    using FREEZEMATERIAL = engine::Event<>;
    using REMOVEMATERIAL = engine::Event<>;
    using SETMATERIALFRICTION = engine::Event<float>;
    using SCENECHANGED = engine::Event<>;

    // Persisted settings (Save / Load, from the one table of keys and defaults in
    // world/game_rules.cpp).
    static inline bool isMuted = false;
    static inline bool isGravityOff = false;
    static inline bool isVibrationOff = false;
    static inline bool isCameraShakeOff = false;
    static inline float gravityFactor = 1;
    static inline float simulationSpeed = 1;
    static inline float totalDestruction = 0;
    static inline std::int64_t bucksCount = 0;
    static inline bool isPremium = false;
    static inline bool isAdFree = false;

    // Process state that is never stored.
    static inline std::shared_ptr<DestructionScene> currentScene;
    static inline const engine::Template* tool = nullptr;
    static inline float friction = 0;
    // Orthographic size handed between screens; 0 means not set.
    static inline float cameraZoom = 0;
    static inline bool isZoomAllowed = true;

    // The remote feature "ExplosionFactor" as a float (1 while the registry has none): it
    // multiplies the force of every explosion. It always reflects the registry, so the setter
    // drops its argument.
    static float explosionFactor();
    static void explosionFactor(float ignored);

    static inline REMOVETOOL RemoveTool;
    static inline EXPLODE Explode;
    static inline TOOLCHANGED ToolChanged;
    static inline FREEZEMATERIAL FreezeMaterial;
    static inline REMOVEMATERIAL RemoveMaterial;
    static inline SETMATERIALFRICTION SetMaterialFriction;
    static inline SCENECHANGED SceneChanged;

    // The destruction of the scene that just ended, set by the scene manager for the length of
    // its SceneChanged raise. It is measured before the next scene is built: at the raise the
    // old blocks are still found and the new ones would count with their full heights.
    static inline std::optional<float> sceneChangeDestruction;

    // The scene in play counts from this number on; a load starts a new one (NewScene).
    static inline std::uint64_t sceneNumber = 0;
    // Summed displacement (height when it went minus start height) of the blocks of the scene
    // in play that have left the world, to the sea or otherwise: a block that goes keeps the
    // displacement it had, so taking blocks away never takes destruction away.
    static inline float departedDisplacement = 0;
    // A new scene begins: what left the world before no longer counts, nor do the blocks of the
    // scene before that are still found until the end of the frame.
    static void NewScene();
    // A started block of the scene in play leaves the world with `displacement`.
    static void BlockDeparted(float displacement);

    // Subscribes the catchers and the own handlers, then Loads. The handlers go in once per
    // process: the intro screen calls Init every time it starts, and a second subscription of
    // OnSceneChanged would bank each scene's destruction twice. A later Init only Loads (or
    // puts back what OnDestroy took out).
    static void Init();
    static void Load();
    static void Save();

    // The destruction measure over every object tagged "Material": summed current heights,
    // summed start heights, and the distance between the two. GetDestruction leaves out blocks
    // that have not started yet (built this frame, they have not moved) and blocks of a scene
    // already replaced, and adds the displacement of the blocks that have left the world.
    static float GetTotalHeight();
    static float GetInitialHeight();
    static float GetDestruction();
    // The same measure over a given set of blocks, for a caller that has to measure one scene
    // while another is being built.
    static float GetTotalHeight(const std::vector<Material*>& blocks);
    static float GetInitialHeight(const std::vector<Material*>& blocks);
    static float GetDestruction(const std::vector<Material*>& blocks);
    // The block components of every object tagged "Material" (objects without one are skipped).
    static std::vector<Material*> FindBlocks();

    // Banks `destruction`: adds it to totalDestruction, earns one buck per full 200, saves. A
    // value that is not a finite number banks nothing (logged), so one broken block cannot
    // poison the stored total forever.
    static void BankDestruction(float destruction);

    // Handler of SceneChanged: banks sceneChangeDestruction, or GetDestruction() when SceneChanged
    // was raised by someone who measured nothing.
    static void OnSceneChanged();
    static void OnSetMaterialFriction(float f);
    // Takes out the handlers Init added to FreezeMaterial, RemoveMaterial, RemoveTool,
    // SetMaterialFriction and SceneChanged.
    static void OnDestroy();

    static void DelegateCatcher();
    static void DelegateCatcher(float friction);

    // Store key of the full bucks count when it does not fit the 32-bit "bucksCount" entry.
    static constexpr const char* bucksCountWideKey = "bucksCountWide";
};
