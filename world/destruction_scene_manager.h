// DestructionSceneManager: the play screen's scene loader. It clears the world, builds a scene,
// eases the new blocks in (their drag steps down from 5 to 0 over 2.5 s) and picks the next
// built-in scene, banking the destruction of the one that ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/platform/result.h"

class DestructionScene;

class DestructionSceneManager : public engine::Component {
  public:
    static inline DestructionSceneManager* me = nullptr;
    // A scene asked for from outside the screens (the command line's --scene): a built-in name
    // or a scene text file, resolved with SceneFromArgument when the manager starts. It wins
    // over GameRules::currentScene once, then is cleared.
    static inline std::string requestedScene;

    static constexpr float loadDrag = 5;
    static constexpr double dragStepSeconds = 0.5;

    void Awake() override;
    // Loads the requested scene, else GameRules::currentScene, else a random built-in scene.
    void Start() override;
    void OnDestroy() override;
    ~DestructionSceneManager() override;

    // Removes every tool and block (also blocks loaded earlier in this frame, which have not yet
    // subscribed to RemoveMaterial), makes `scene` current, builds it, sets the drag to 5 and
    // starts the drag reduction. A null scene is logged and only clears the world.
    static void LoadScene(const std::shared_ptr<DestructionScene>& scene);
    // The least played built-in scene other than the current one (the first on ties), or a
    // random one when none is current; then raises GameRules::SceneChanged, which banks the
    // destruction the ending scene's blocks had when it was replaced. With no other scene to
    // go to the current one is played again; with none at all the world stays empty.
    static void LoadRandomScene();
    static void ReloadScene();
    // One step of the drag reduction; runs only when scheduled.
    void ReduceDrag();

    // A built-in scene by name (letter case ignored), else the scene text file at that path
    // (named after the file without ".txt", read like a built-in text). Needs the play screen's
    // Assets for the built-in names.
    static engine::Result<std::shared_ptr<DestructionScene>> SceneFromArgument(
        const std::string& argument);

    // What a headless run reports about the world after its last frame.
    struct Report {
        std::string scene;       // empty when no scene is current
        std::size_t blocks = 0;  // blocks in the world, not counting those being removed
        float destruction = 0;   // over the blocks that have started
        std::int64_t bucksCount = 0;
    };
    static Report GetReport();

  private:
    void ScheduleReduceDrag();
};
