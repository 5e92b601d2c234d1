// The scene browser's layout (the editor screen's second panel), its row template and the
// purchase dialog's template, and what a headless run reports about them.
#pragma once

namespace engine {
class Object;
struct Template;
}  // namespace engine

namespace content {

inline constexpr const char* kSceneUITemplate = "SceneUI";
inline constexpr const char* kSceneBuyTemplate = "SceneBuyUI";

// One browser row (SceneUI, tagged "SceneUI"): thumbnail with its spinner, counts, download
// button. Registered once.
const engine::Template* RegisterSceneUITemplate();
// The purchase dialog: a screen-space canvas of its own over whatever screen is shown.
const engine::Template* RegisterSceneBuyTemplate();

// The browser panel with its BrowserView, hidden; the editor shows it on its panel switch.
engine::Object* BuildBrowserPanel();

// The report's "browser" and "buyDialog" objects.
void AddBrowserReportFields();

}  // namespace content
