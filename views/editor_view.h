// EditorView: the building surface of the scene editor. It drags one block at a time under the
// finger on a quarter-unit grid, gives new blocks the chosen quarter turn, deletes a block
// dropped on the trash can, clears everything on request and counts the blocks used. Blocks in
// the editor are triggers, so the one being dragged passes through the others instead of
// shoving them. Its single instance is reached through `me` while the editor is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "cloud/latest.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "views/control_look.h"
#include "world/user_made_scene.h"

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

    // Texts of the sharing flow, on the banner. The upload's progress reads
    // "Uploading… 40 %", the download's "Downloading… 40 %".
    static constexpr const char* uploadingText = "Uploading… ";
    static constexpr const char* downloadingText = "Downloading… ";
    static constexpr const char* percentSuffix = " %";
    static constexpr const char* uploadDoneText = "Scene shared!";
    static constexpr const char* uploadFailedText = "Upload failed – check your connection";
    static constexpr const char* downloadFailedText =
        "Download failed – check your connection. Your blocks are still here";
    // A block released inside another: it goes back where it came from.
    static constexpr const char* overlapText = "Blocks cannot go inside each other";
    // A downloaded scene whose owner deleted it.
    static constexpr const char* goneText = "This scene is no longer shared";
    static constexpr const char* likedText = "You liked the scene! :)";
    static constexpr const char* dislikedText = "You disliked the scene!";
    // The thumbnail taken for an upload: "Icon" in the data directory, 100 × 65 pixels.
    static constexpr const char* iconName = "Icon";
    static constexpr int iconWidth = 100;
    static constexpr int iconHeight = 65;
    // Seconds between the upload press (controls hidden) and the screenshot.
    static constexpr float screenshotDelay = 0.1f;

    // State of the latest upload or download of this process.
    enum class TRANSFER { IDLE, RUNNING, DONE, FAILED };
    static const char* TransferName(TRANSFER state);  // "idle", "running", "done", "failed"
    // The states are the main thread's; the percents are published by the transfers' progress
    // on the workers, under the generation of the press that started them, so only the latest
    // press shows.
    static inline TRANSFER uploadState = TRANSFER::IDLE;
    static inline cloud::Latest<int> uploadProgress;
    static inline TRANSFER downloadState = TRANSFER::IDLE;
    static inline cloud::Latest<int> downloadProgress;
    static int UploadPercent() { return uploadProgress.Current()->value; }
    static int DownloadPercent() { return downloadProgress.Current()->value; }

    // The shared scene the like and dislike buttons vote for: set together with
    // BrowserView::hasDownloaded when a download has been shown in the editor, cleared by the
    // first vote. It outlives the editor (download, play, back, vote), since the current scene
    // is "SelfMadeScene" by then.
    static inline std::string voteScene;

    // One button of the building surface. The builder (content/layouts/scene_editor_layout.cpp)
    // makes each from its row of Controls() and the controller wires the handler from the same
    // row. Positions are reference pixels from the anchor (a fraction of the canvas).
    struct Control {
        // A square icon button; a wide labelled button.
        enum class KIND { ICON, WIDE };

        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> EditorView::*field = nullptr;
        void (EditorView::*handler)() = nullptr;
        KIND kind = KIND::ICON;
        ControlIcon icon = ControlIcon::CLOSE;
        ControlTone tone = ControlTone::DARK;
        const char* label = "";  // WIDE buttons
        engine::Vec2 anchor;
        engine::Vec2 at;
        engine::Vec2 size;
        // On a phone held upright it stands this much higher: the bottom row's middle belongs
        // to the clear button there.
        float portraitRaise = 0;
        // The button sits in a holder object of this name stretched over the surface, which is
        // what the controller shows and hides; the button keeps a name of its own.
        const char* holder = nullptr;
        engine::Ref<engine::Object> EditorView::*holderField = nullptr;
        // Shown only while it applies (Update): built hidden, its holder if it has one.
        bool situational = false;
    };
    // Every button, in the order they are built.
    static std::span<const Control> Controls();

    // The palette's centre from the left edge, in reference pixels.
    static constexpr float paletteX = 104;

    engine::Ref<engine::Button> clearButton;
    engine::Ref<engine::Button> rotateButton;
    engine::Ref<engine::Button> uploadButton;
    engine::Ref<engine::Button> likeButton;
    engine::Ref<engine::Button> dislikeButton;
    // Hold the like and dislike buttons; hidden while there is no downloaded scene to vote on.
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

    // The browser's download press (SceneUI::OnDownload, after it switched back to the
    // editor): fetches the shared scene `sceneName` and, once the file has arrived, replaces
    // the editor's blocks with it (editable triggers), makes it the current scene, sets
    // BrowserView::hasDownloaded and voteScene. A failed download keeps the blocks and says so
    // on the banner; a scene that is no longer shared says that instead, and the browser drops
    // its row. Only the latest press counts, and only in the editor it was made in: an
    // older press that ends later, or one that ends after the editor is gone, changes nothing.
    // The progress shows on the banner and in downloadState / DownloadPercent().
    static void DownloadScene(const std::string& sceneName);
    // The end of a download in this editor: with the file there, the blocks are replaced by the
    // scene's and everything above follows; without it the blocks stay and the banner says why.
    void ShowDownloaded(const std::shared_ptr<UserMadeScene>& scene,
                        UserMadeScene::DOWNLOAD outcome);

    // Deletes the dragged block when the pointer was released this frame within reach of the
    // trash can.
    void Trash();
    void SetTexts();
    void OnRotate();
    void OnClear();
    // Hides both controllers, and TakeScreenshot runs after screenshotDelay.
    void OnUpload();
    // Captures the screen as "Icon.png" (iconWidth × iconHeight), shows the controllers again,
    // saves the building under a new scene name and uploads it; the banner follows the upload.
    void TakeScreenshot();
    // The player's vote for voteScene, when there is one (the buttons show only then): like 1,
    // dislike -1 (UserMadeScene::Vote); clears it and BrowserView::hasDownloaded, so a second
    // press writes nothing. The toast shows either way.
    void OnLikeScene();
    void OnDislikeScene();
    // Flips the active state of the editor's own object; the trash can follows it.
    void Toggle();
    // The trash can's reach at the camera's current zoom.
    static float TrashReach();
    // Whether `block` lies inside another block deeper than loading allows (SceneOverlaps).
    static bool OverlapsAnother(const engine::Object& block);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    ~EditorView() override;

  private:
    void Vote(std::int32_t vote, const char* toast);
    void ShowProgress();
    // Picks up a placed block pressed by the player (Movable's hook).
    void Select(engine::Object& block);
    // Writes the building to the player's scene, so it outlives the app. Edits made by
    // destroying blocks are saved on the next frame, once those blocks are gone.
    void SaveBuilding();
    void PlaceTrashCan();

    bool saveNextFrame = false;
    // Where the dragged block was picked up; a block from the palette has no place to go back to.
    engine::Vec3 pickedUpAt_;
    bool pickedFromPalette_ = false;
    std::uint64_t generation = 0;
    int shownUploadPercent = 0;
    int shownDownloadPercent = 0;
};
