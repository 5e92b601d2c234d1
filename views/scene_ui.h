// SceneUI: one row of the scene browser: a shared scene's thumbnail, its download, like and
// dislike counts, the best destruction on its board with the player's rank there, the button
// that downloads it into the editor and the one that reports it.
//
// Report shows the reasons in place of the row's other controls; a reason sends the report
// (once per scene: the row of a scene this device reported says so and takes no more; a report
// that found no server is offered again, with a toast that says so). The
// server hides a scene once enough players reported it; the browser's next query leaves it out.
//
// Thumbnails are kept in the data directory as name + ".png" and reused. A row whose file is
// missing downloads it; rows that want the same file while it is on its way wait for that one
// transfer instead of starting their own, and each live row shows the picture when it lands. A
// file that does not decode is deleted and fetched again (once); a row without a picture shows a
// placeholder. A row may be destroyed while its transfers run: the icon callback skips it, and
// the scene download works from the name it captured.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "world/user_made_scene.h"

namespace engine {
class Button;
class Object;
struct Sprite;
}  // namespace engine
class LOADINGANIMATION;

class SceneUI : public engine::Component {
  public:
    enum class ICON { LOADING, LOADED, NONE };

    static constexpr int iconWidth = 100;
    static constexpr int iconHeight = 65;
    static constexpr const char* nameSuffix = " SceneUI";
    static constexpr const char* buttonSuffix = " Download";
    // "<name> Report" opens the reasons, "<name> Report <reason>" sends one, "<name> Report
    // cancel" closes them.
    static constexpr const char* reportSuffix = " Report";
    static constexpr const char* reportLabel = "REPORT";
    static constexpr const char* reportedLabel = "REPORTED";
    static constexpr const char* reportSentToast = "Thanks \u2013 the scene was reported";
    static constexpr const char* reportUnsentToast = "Report not sent \u2013 check your connection";

    engine::Ref<engine::Button> downloadButton;
    engine::Ref<engine::UiImage> iconRenderer;
    engine::Ref<LOADINGANIMATION> loadingAnimation;
    engine::Ref<engine::UiText> infoText;
    engine::Ref<engine::UiText> bestText;
    engine::Ref<engine::Button> reportButton;
    // Holds the reasons' buttons (in UserMadeScene::reportReasons order) and the cancel button.
    engine::Ref<engine::Object> reportReasons;
    std::vector<engine::Ref<engine::Button>> reasonButtons;
    engine::Ref<engine::Button> reasonCancelButton;
    // Shared with SceneBrowser's list; set before the row starts.
    std::shared_ptr<UserMadeScene> scene;
    // Shown on the icon while there is no thumbnail.
    std::shared_ptr<engine::Sprite> placeholder;

    ICON iconState() const { return iconState_; }
    static const char* IconStateName(ICON state);

    // "Downloads: 3\nLikes: 2\nDislikes:0".
    static std::string InfoText(const UserMadeScene& scene);
    void SetText();
    void PrepareIcon();
    // Shows name + ".png" on the icon (and plays SERVER), or the placeholder when it is missing
    // or does not decode.
    void SetIcon();
    void OnDownload();
    void OnReport();
    void OnReason(std::size_t index);
    void OnReasonCancel();
    // Whether the reasons are shown in place of the row's controls.
    bool ReasonsShown() const;
    // The best-destruction line: the board's standing once it came, else the record's best.
    std::string BestText() const;
    // Hands the downloaded scene `sceneName` (its file name + ".txt") to the editor, which
    // replaces its blocks and makes it the current scene; with no file (the download failed)
    // the blocks stay. Does nothing once the editor screen is gone.
    static void SetScene(const std::string& sceneName);

    // Transfers of icons now running, by scene name (for tests and the report).
    static std::size_t IconTransfersRunning();
    // How many icon transfers were started in this process.
    static inline std::uint64_t iconTransfersStarted = 0;

    void Start() override;
    // Shows the scene's standing once it has come.
    void Update() override;

  private:
    void ShowIcon(const std::shared_ptr<engine::Texture>& texture);
    void ShowPlaceholder();
    void ShowLoading();
    // Starts the icon's transfer, or joins the one already running for this scene.
    void FetchIcon(bool isRetry);
    static void OnIconArrived(const std::string& sceneName, bool isRetry);

    void ShowReasons(bool shown);
    void ShowReported(bool reported);

    ICON iconState_ = ICON::NONE;
    bool standingShown_ = false;
    static inline std::map<std::string, std::vector<engine::Ref<SceneUI>>> iconWaiters_;
};
