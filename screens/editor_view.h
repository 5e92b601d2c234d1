// EditorView: the building surface of the scene editor. It drags one block at a time under the
// finger on a quarter-unit grid, gives new blocks the chosen quarter turn, deletes a block
// dropped on the trash can, clears everything on request and counts the blocks used. Blocks in
// the editor are triggers, so the one being dragged passes through the others instead of
// shoving them. Its single instance is reached through `me` while the editor is loaded.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

namespace engine {
class Button;
class Object;
struct Template;
}  // namespace engine

class EditorView : public engine::Component {
  public:
    static inline EditorView* me = nullptr;

    // The grid new and dragged blocks snap to, in world units.
    static constexpr float gridSize = 0.25f;
    // A block released closer than this to the trash can (at the editor's own zoom of 5) is
    // deleted. The reach grows with the zoom, as the trash can does, so it covers the same part
    // of the screen at every zoom.
    static constexpr float trashDistance = 2;
    static constexpr float editorZoom = 5;
    // Sharing needs more than this many blocks.
    static constexpr int uploadThreshold = 10;
    static constexpr const char* counterSuffix = " Bricks used!";
    // The scene the editor keeps the player's building in.
    static constexpr const char* selfMadeSceneName = "SelfMadeScene";

    // Uploading scenes is not part of this build: the upload button stays hidden whatever the
    // count. The rule that would show it is ShouldShowUpload.
    static inline bool uploadsAvailable = false;

    engine::Ref<engine::Button> clearButton;
    engine::Ref<engine::Button> rotateButton;
    engine::Ref<engine::Button> uploadButton;
    // Hold the like and dislike buttons among their children; hidden while there is no
    // downloaded scene to vote on.
    engine::Ref<engine::Object> likeSceneButton;
    engine::Ref<engine::Object> dislikeSceneButton;
    engine::Ref<engine::UiText> materialCounterText;
    // The drop target; its child "Lid" opens while a release would delete the dragged block.
    engine::Ref<engine::Object> trashCan;

    engine::Ref<engine::Object> materialGO;
    bool isMaterialSelected = false;
    // Degrees given to new blocks; grows by 90 per press and never wraps.
    std::int32_t rotation = 0;
    // Whether the dragged block would be deleted if released now.
    bool isTrashOpen = false;

    // Builds a block of `prefab` at `position` turned by `rotation`, with its rotation frozen,
    // as a trigger carrying a Movable, and makes it the dragged block. Without an editor the
    // block is still made (and returned) but nothing drags it.
    static engine::Object* InstantiateMaterial(const engine::Template& prefab,
                                               engine::Vec3 position);
    // The blocks (objects tagged "Material") not already on their way out.
    static int GetMaterialCount();
    // Moves x and y onto the grid, toward zero; z stays.
    static void Snap(engine::Object& block);
    static engine::Vec3 Snap(engine::Vec3 position);
    // Whether the upload button shows for this many blocks and the "DisableSceneUpload" switch.
    static bool ShouldShowUpload(int materialCount, bool uploadDisabled);
    // Makes every collider of `block` a trigger and adds a Movable when it has none, so the
    // editor can pick it up.
    static void MakeEditable(engine::Object& block);

    // Deletes the dragged block when the pointer was released this frame within reach of the
    // trash can.
    void Trash();
    void SetTexts();
    void OnRotate();
    void OnClear();
    void OnUpload();
    // Flips the active state of the editor's own object.
    void Toggle();
    // The trash can's reach at the camera's current zoom.
    static float TrashReach();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    ~EditorView() override;

  private:
    // Picks up a placed block pressed by the player (Movable's hook).
    void Select(engine::Object& block);
    // Writes the building to the player's scene, so it outlives the app. Edits made by
    // destroying blocks are saved on the next frame, once those blocks are gone.
    void SaveBuilding();
    void PlaceTrashCan();

    bool saveNextFrame = false;
};
