// BrowserView: the panel of the scene editor that lists the shared scenes, seven to a page, in
// the order the sort button picks (downloads first). Its single instance is reached through `me`
// while the editor screen is loaded.
//
// Each page is one request to SceneBrowser, which reads it from the server (or has it read ahead
// already); the panel then has the page after it read ahead. "Page 2" names the page, and the
// right arrow is live only when another follows. Drawing waits for SceneBrowser's page: while it
// loads the rows are cleared and a loading line shows, and exactly one redraw is pending however
// often a draw is asked for. A failed request clears the rows and says so; the next page, sort or
// panel switch asks again, and until then the panel still draws any page that comes in. An empty
// list says so as well, so the panel never shows rows of another page or order. A page found
// empty (its scenes deleted since the page before was read) gives way to the one before it.
// Scenes found deleted on download are left out for the process.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "online/scene_browser.h"
#include "views/control_look.h"

namespace engine {
class Button;
class Object;
struct Template;
}  // namespace engine
class SceneUI;

class BrowserView : public engine::Component {
  public:
    static inline BrowserView* me = nullptr;
    // A scene was downloaded into the editor and has not been voted on yet; for the process.
    static inline bool hasDownloaded = false;

    static constexpr int pageSize = SceneBrowser::kPageRows;
    static constexpr const char* sortPrefix = "Sort by: \n";
    static constexpr const char* offlineText = "Can't reach the shared scenes";
    static constexpr const char* emptyText = "No shared scenes yet \xE2\x80\x93 build one!";
    static constexpr const char* loadingText = "Loading shared scenes...";
    // Rows are this many reference pixels apart, the first one's centre this far below the top
    // of `rows`.
    static constexpr float rowStep = 104;
    static constexpr float firstRowY = -52;

    // One button of the panel's header. The builder (content/layouts/browser_panel.cpp) makes
    // each from its row of Controls() and the controller wires the handler and words the
    // labels from the same row. Positions are reference pixels from the anchor (a fraction of
    // the panel).
    struct Control {
        // A square icon button; a wide labelled button.
        enum class KIND { ICON, WIDE };

        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> BrowserView::*field = nullptr;
        void (BrowserView::*handler)() = nullptr;
        KIND kind = KIND::ICON;
        ControlIcon icon = ControlIcon::CLOSE;
        ControlTone tone = ControlTone::DARK;
        // A WIDE button's label: worded by the controller when it has a wording (the sort
        // button names the order shown), else this; in the style's print unless labelSize.
        const char* label = "";
        std::string (BrowserView::*wording)() const = nullptr;
        float labelSize = 0;
        // Degrees the icon is turned: one arrow drawn twice points both ways.
        float iconTurn = 0;
        engine::Vec2 anchor;
        engine::Vec2 at;
        engine::Vec2 size;
    };
    // Every button, in the order they are built.
    static std::span<const Control> Controls();

    engine::Ref<engine::Button> sortButton;
    engine::Ref<engine::Button> rightButton;
    engine::Ref<engine::Button> leftButton;
    engine::Ref<engine::UiText> pageText;
    engine::Ref<engine::UiText> statusText;
    // Shown while the list loads.
    engine::Ref<engine::Object> statusSpinner;
    // The entries' parent: a UI rect the rows hang from, top down.
    engine::Ref<engine::Object> rows;
    // The entry template (Assets.sceneUIPrefab); set by the screen's builder.
    const engine::Template* sceneUIPrefab = nullptr;

    // Rebuilds the current page's entries from SceneBrowser's list, or waits for it (one pending
    // redraw). Before the panel has started this does nothing: the start draws.
    void DrawUIs();
    void OnLeft();
    void OnRight();
    void OnSort();

    SceneBrowser::FILTER currentFilter() const { return currentFilter_; }
    std::int32_t page() const { return page_; }
    // The sort button's label: "Sort by: \n" and the order's name.
    std::string SortText() const;
    // The live entries of the page shown, top row first.
    std::vector<SceneUI*> Entries() const;
    // Whether a redraw waits for the list.
    bool IsRedrawPending() const;

    // The next order of the sort cycle LIKES, DISLIKES, DOWNLOADS, TIME; others stay.
    static SceneBrowser::FILTER NextFilter(SceneBrowser::FILTER filter);
    // "Page 2" for page 1 (pages count from 0).
    static std::string PageText(std::int32_t page);
    // Leaves the scene `name` out of every list from now on (its owner deleted it) and redraws.
    static void ForgetScene(const std::string& name);
    static inline std::set<std::string> goneScenes;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    ~BrowserView() override;

  private:
    // SceneBrowser's page as the panel shows it, first row first: without the gone scenes.
    static std::vector<std::shared_ptr<UserMadeScene>> Listed();
    // Writes the labels of the rows that have a wording.
    void WordLabels();
    void ClearEntries();
    void ShowStatus(const std::string& text, bool loading);
    void ScheduleRedraw();
    // The draw; a failed query is asked again only when the player (or the editor) asks for the
    // draw, not by the pending redraw, so an unreachable server is asked once per press.
    void Draw(bool askAgainIfFailed);

    SceneBrowser::FILTER currentFilter_ = SceneBrowser::FILTER::DOWNLOADS;
    std::int32_t page_ = 0;
    std::vector<engine::Ref<engine::Object>> entries_;
};
