#include "views/browser_view.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/ui_rect.h"
#include "views/scene_ui.h"
#include "world/sounds.h"

namespace {

constexpr const char* kRedraw = "DrawUIs";

using C = BrowserView;
using KIND = BrowserView::Control::KIND;
// clang-format off
const BrowserView::Control kControls[] = {
    {.name = "SortButton", .field = &C::sortButton, .handler = &C::OnSort, .kind = KIND::WIDE,
     .tone = ControlTone::PURPLE, .wording = &C::SortText, .labelSize = 30, .anchor = {0, 1},
     .at = {190, -64}, .size = {320, 100}},
    // The "next" arrow turned round points back.
    {.name = "LeftButton", .field = &C::leftButton, .handler = &C::OnLeft,
     .icon = ControlIcon::NEXT, .tone = ControlTone::BLUE, .iconTurn = 180, .anchor = {1, 1},
     .at = {-196, -64}, .size = {96, 96}},
    {.name = "RightButton", .field = &C::rightButton, .handler = &C::OnRight,
     .icon = ControlIcon::NEXT, .tone = ControlTone::BLUE, .anchor = {1, 1}, .at = {-76, -64},
     .size = {96, 96}},
};
// clang-format on

}  // namespace

std::span<const BrowserView::Control> BrowserView::Controls() {
    return kControls;
}

void BrowserView::Awake() {
    me = this;
}

void BrowserView::OnDestroy() {
    if (me == this) me = nullptr;
}

BrowserView::~BrowserView() {
    if (me == this) me = nullptr;
}

SceneBrowser::FILTER BrowserView::NextFilter(SceneBrowser::FILTER filter) {
    using F = SceneBrowser::FILTER;
    switch (filter) {
        case F::LIKES:
            return F::DISLIKES;
        case F::DISLIKES:
            return F::DOWNLOADS;
        case F::DOWNLOADS:
            return F::TIME;
        case F::TIME:
            return F::LIKES;
        default:
            return filter;
    }
}

std::string BrowserView::PageText(std::int32_t page) {
    return "Page " + std::to_string(static_cast<std::int64_t>(std::max(0, page)) + 1);
}

std::string BrowserView::SortText() const {
    return std::string(sortPrefix) + SceneBrowser::FilterName(currentFilter_);
}

void BrowserView::Start() {
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get()) button->AddListener(this, c.handler);
    // The labels name what they show from the first frame on.
    WordLabels();
    // The page fetched ahead by the play screen is ordered by likes; the panel shows its own
    // order, so it draws once that page is in rather than showing one order on the first page
    // and another on the next.
    SceneBrowser::GetScenesAsync(currentFilter_);
    DrawUIs();
}

std::vector<SceneUI*> BrowserView::Entries() const {
    std::vector<SceneUI*> live;
    for (const engine::Ref<engine::Object>& entry : entries_)
        if (entry && !entry->IsBeingDestroyed())
            if (SceneUI* ui = entry->GetComponent<SceneUI>()) live.push_back(ui);
    return live;
}

bool BrowserView::IsRedrawPending() const {
    return IsInvoking(kRedraw);
}

void BrowserView::WordLabels() {
    for (const Control& c : kControls) {
        engine::Button* button = (this->*c.field).Get();
        if (!c.wording || !button) continue;
        if (auto* label = button->object().GetComponentInChildren<engine::UiText>())
            label->text = (this->*c.wording)();
    }
}

void BrowserView::ClearEntries() {
    // By the list, not by tag: a tag search sees only active objects, and the panel is often
    // hidden when it redraws.
    for (const engine::Ref<engine::Object>& entry : entries_)
        if (entry) engine::Destroy(entry.Get());
    entries_.clear();
}

void BrowserView::ShowStatus(const std::string& text, bool loading) {
    if (statusText) statusText->text = text;
    if (statusSpinner && statusSpinner->ActiveSelf() != loading) statusSpinner->SetActive(loading);
}

void BrowserView::ScheduleRedraw() {
    // However many draws are asked for while the list loads, one waits.
    if (!IsInvoking(kRedraw)) Invoke(kRedraw, 0, [this] { Draw(false); });
}

void BrowserView::DrawUIs() {
    Draw(true);
}

void BrowserView::Draw(bool askAgainIfFailed) {
    if (!HasStarted()) return;
    if (!SceneBrowser::isReady()) {
        ClearEntries();
        if (pageText) pageText->text = PageText(page_);
        if (rightButton) rightButton->interactable = false;
        if (leftButton) leftButton->interactable = page_ > 0;
        if (SceneBrowser::queryFailed() && !askAgainIfFailed) {
            ShowStatus(offlineText, false);
            // Keeps watching (without asking the server again), so a page that another request
            // brings in still shows.
            ScheduleRedraw();
            return;
        }
        // A press after a failure asks once more; its answer decides what shows.
        if (SceneBrowser::queryFailed()) {
            if (page_ == 0)
                SceneBrowser::GetScenesAsync(currentFilter_);
            else
                SceneBrowser::GetPageAsync(page_);
        }
        ShowStatus(loadingText, true);
        ScheduleRedraw();
        return;
    }
    CancelInvoke(kRedraw);
    ClearEntries();
    // The page the request answered: another request (the play screen's) may have come after.
    page_ = SceneBrowser::currentPage();
    const auto page = SceneBrowser::GetScenes();
    if (page->empty() && page_ > 0) {
        // Its scenes were deleted since the page before was read.
        --page_;
        SceneBrowser::GetPageAsync(page_);
        Draw(false);
        return;
    }
    const std::vector<std::shared_ptr<UserMadeScene>> listed = Listed();
    engine::Runtime& runtime = engine::Runtime::Current();
    for (std::size_t i = 0; i < pageSize && i < listed.size() && sceneUIPrefab && rows; ++i) {
        runtime.BeginBuild();
        engine::Object* entry = runtime.Instantiate(*sceneUIPrefab, {}, 0, rows.Get());
        if (SceneUI* ui = entry->GetComponent<SceneUI>()) ui->scene = listed[i];
        if (auto* rect = entry->GetComponent<engine::UiRect>())
            rect->anchoredPosition.y = firstRowY - rowStep * static_cast<float>(i);
        entry->transform().SetLocalPosition({0, 0, 0});
        entry->transform().SetLocalScale({1, 1});
        runtime.EndBuild();
        entries_.emplace_back(entry);
    }
    if (pageText) pageText->text = PageText(page_);
    if (leftButton) leftButton->interactable = page_ > 0;
    if (rightButton) rightButton->interactable = SceneBrowser::hasMore();
    ShowStatus(listed.empty() ? emptyText : "", false);
    // The next press finds its page read already.
    SceneBrowser::ReadAhead();
}

std::vector<std::shared_ptr<UserMadeScene>> BrowserView::Listed() {
    std::vector<std::shared_ptr<UserMadeScene>> listed;
    const auto list = SceneBrowser::GetScenes();
    const std::size_t count = list ? list->size() : 0;
    listed.reserve(count);
    for (std::size_t i = 0; i < count && i <= INT32_MAX; ++i) {
        std::shared_ptr<UserMadeScene> scene = SceneBrowser::GetScene(static_cast<std::int32_t>(i));
        if (scene && !goneScenes.contains(scene->name)) listed.push_back(std::move(scene));
    }
    return listed;
}

void BrowserView::ForgetScene(const std::string& name) {
    goneScenes.insert(name);
    if (me) me->DrawUIs();
}

void BrowserView::OnLeft() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    if (page_ > 0) {
        --page_;
        SceneBrowser::GetPageAsync(page_);
    }
    DrawUIs();
}

void BrowserView::OnRight() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    // Only past a page that is in and says another follows.
    if (SceneBrowser::isReady() && SceneBrowser::hasMore() && page_ < INT32_MAX) {
        ++page_;
        SceneBrowser::GetPageAsync(page_);
    }
    DrawUIs();
}

void BrowserView::OnSort() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    currentFilter_ = NextFilter(currentFilter_);
    SceneBrowser::GetScenesAsync(currentFilter_);
    WordLabels();
    page_ = 0;
    DrawUIs();
}
