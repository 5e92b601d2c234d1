/*
 * Runs one row of the shared scene browser: its texts, thumbnail, download press and report. Start
 * names and wires the controls, fills the texts and gets the picture, from disk if it is there and
 * otherwise by transfer. `iconWaiters_`, shared by the rows and keyed by scene name, lets rows of
 * one scene share a transfer, and OnIconArrived serves those still alive. Server answers may come
 * after a redraw has destroyed the row, so their callbacks carry a Ref or a name instead of a bare
 * pointer. Update waits for the scene's standing.
 */
#include "views/scene_ui.h"

#include <filesystem>
#include <optional>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/texture.h"
#include "online/analytics.h"
#include "online/scene_browser.h"
#include "online/scene_scores.h"
#include "online/server.h"
#include "online/user.h"
#include "support/toast.h"
#include "support/useful.h"
#include "views/browser_view.h"
#include "views/editor_view.h"
#include "views/loading_animation.h"
#include "views/scene_editor_view.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace {

// Both the cache lookup and the download target use this path, so a finished transfer is found on
// disk by the next row for the scene. Empty when the name does not resolve to a path.
std::optional<std::filesystem::path> IconFile(const std::string& sceneName) {
    return engine::DataDirectory::Resolve(sceneName + ".png");
}

// A failed delete is only logged, so callers go on as if the file were gone.
void RemoveFile(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) engine::Log::Warning("Could not delete " + file.string() + ": " + error.message());
}

// An error while looking counts as "not there" and does not throw.
bool Exists(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

}  // namespace

const char* SceneUI::IconStateName(ICON state) {
    switch (state) {
        case ICON::LOADING:
            return "loading";
        case ICON::LOADED:
            return "loaded";
        case ICON::NONE:
            return "none";
    }
    return "none";
}

std::string SceneUI::InfoText(const UserMadeScene& scene) {
    return "Downloads: " + std::to_string(scene.downloads) +
           "\nLikes: " + std::to_string(scene.likes) +
           "\nDislikes:" + std::to_string(scene.dislikes);
}

// Each key stands for one transfer: the first waiting row adds it and OnIconArrived removes it,
// however many rows wait under it.
std::size_t SceneUI::IconTransfersRunning() {
    return iconWaiters_.size();
}

void SceneUI::Start() {
    // Returning here keeps the buttons unwired and spares PrepareIcon, which reads `scene` without
    // a test.
    if (!scene) {
        engine::Log::Warning("A scene browser entry started without a scene");
        ShowPlaceholder();
        return;
    }
    object().name = scene->name + nameSuffix;
    if (downloadButton) {
        downloadButton->object().name = scene->name + buttonSuffix;
        downloadButton->AddListener(this, &SceneUI::OnDownload);
    }
    if (reportButton) {
        reportButton->object().name = scene->name + reportSuffix;
        reportButton->AddListener(this, &SceneUI::OnReport);
    }
    // Stops at the shorter of the two lists, so a layout with fewer or more buttons than reasons
    // stays within both.
    for (std::size_t i = 0; i < reasonButtons.size() && i < UserMadeScene::reportReasons.size();
         ++i) {
        if (!reasonButtons[i]) continue;
        reasonButtons[i]->object().name =
            scene->name + reportSuffix + " " + UserMadeScene::reportReasons[i];
        // Captures the index by value, because each button must keep its own number after the loop
        // has moved on.
        reasonButtons[i]->AddListener([this, i] { OnReason(i); });
    }
    if (reasonCancelButton) {
        reasonCancelButton->object().name = scene->name + reportSuffix + " cancel";
        reasonCancelButton->AddListener(this, &SceneUI::OnReasonCancel);
    }
    ShowReasons(false);
    // The report outlives the row, so a redrawn row starts with its button already off.
    if (UserMadeScene::WasReported(scene->name)) ShowReported(true);
    SetText();
    PrepareIcon();
    // The answer is not awaited here; Update looks for it each frame.
    SCENESCORES::QueryStanding(scene->name);
}

void SceneUI::Update() {
    // `standingShown_` ends the polling once the answer has been written, so the text is not
    // rebuilt every frame.
    if (standingShown_ || !scene || !bestText) return;
    if (!SCENESCORES::StandingOf(scene->name)) return;
    standingShown_ = true;
    bestText->text = BestText();
}

std::string SceneUI::BestText() const {
    if (!scene) return "";
    // The board's answer is newer than the list's record; the record stands in until it comes.
    SCENESCORES::Standing standing =
        SCENESCORES::StandingOf(scene->name).value_or(SCENESCORES::Standing{});
    // Also covers an answer that arrived without a best value of its own.
    if (!standing.best) standing.best = scene->bestDestruction;
    return SCENESCORES::RowText(standing);
}

bool SceneUI::ReasonsShown() const {
    return reportReasons && reportReasons->ActiveSelf();
}

void SceneUI::ShowReasons(bool shown) {
    if (reportReasons) reportReasons->SetActive(shown);
    // The reasons take the place of the normal controls: whatever is hidden here returns when they
    // close. Controls the layout lacks become null entries and are skipped.
    for (engine::Object* control :
         {infoText ? &infoText->object() : nullptr, bestText ? &bestText->object() : nullptr,
          downloadButton ? &downloadButton->object() : nullptr,
          reportButton ? &reportButton->object() : nullptr})
        if (control) control->SetActive(!shown);
}

void SceneUI::ShowReported(bool reported) {
    if (!reportButton) return;
    reportButton->interactable = !reported;
    if (auto* label = reportButton->object().GetComponentInChildren<engine::UiText>())
        label->text = reported ? reportedLabel : reportLabel;
}

void SceneUI::OnReport() {
    // A second press after a report does nothing, not even a sound.
    if (!scene || UserMadeScene::WasReported(scene->name)) return;
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    ShowReasons(true);
}

void SceneUI::OnReasonCancel() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    ShowReasons(false);
}

void SceneUI::OnReason(std::size_t index) {
    // The index comes from a button's position, so it is tested before it is used on the list of
    // reasons.
    if (!scene || index >= UserMadeScene::reportReasons.size()) return;
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    const std::string reason = UserMadeScene::reportReasons[index];
    engine::Log::Info("Report " + scene->name + ": " + reason);
    ANALYTICS::PostEvent("SceneReported", reason);
    // The row may be gone when the answer comes: the device remembers the report, and a row
    // drawn later asks it.
    ShowReasons(false);
    // Turned off before the answer is known, so the same row cannot send twice while the request
    // is on its way; the callback turns it on again if the report did not get through.
    ShowReported(true);
    const std::string name = scene->name;
    // Takes a Ref to the row and a copy of the name, since neither the row nor its `scene` can be
    // counted on when the answer comes.
    scene->Report(reason, [row = engine::Ref<SceneUI>(this), name](bool ok) {
        if (ok) {
            TOAST::Show(reportSentToast);
            return;
        }
        // Refused (sent before, or the scene is hidden already): it stays reported.
        if (UserMadeScene::WasReported(name)) return;
        TOAST::Show(reportUnsentToast);
        // Only a live row gets its button back; a row drawn later asks WasReported instead.
        if (row && !row->object().IsBeingDestroyed()) row->ShowReported(false);
    });
}

void SceneUI::SetText() {
    if (!scene) return;
    if (infoText) {
        infoText->text = InfoText(*scene);
        // A tilt of a few whole degrees, drawn separately for the text and the button, so
        // neighbouring rows do not line up exactly.
        infoText->transform().SetLocalRotation(
            static_cast<float>(engine::Device::RandomInt(-3, 3)));
    }
    if (downloadButton)
        downloadButton->transform().SetLocalRotation(
            static_cast<float>(engine::Device::RandomInt(-3, 3)));
    if (bestText) bestText->text = BestText();
}

// Needs a scene, which Start has checked. Ends in one of three ways: the picture from disk, a
// transfer under way, or the placeholder when the name gives no usable path.
void SceneUI::PrepareIcon() {
    if (iconRenderer)
        iconRenderer->transform().SetLocalRotation(
            static_cast<float>(engine::Device::RandomInt(-1, 1)));
    const std::optional<std::filesystem::path> file = IconFile(scene->name);
    if (!file) {
        ShowPlaceholder();
        return;
    }
    if (Exists(*file)) {
        if (std::shared_ptr<engine::Texture> texture = scene->GetThumbnail()) {
            ShowIcon(texture);
            return;
        }
        // A picture that does not decode (cut short, or not a picture at all) is no cache.
        engine::Log::Warning("Thumbnail of " + scene->name + " does not decode; fetching it again");
        RemoveFile(*file);
        // Already counts as the retry, so if the fresh copy does not decode either, no further
        // transfer follows.
        FetchIcon(true);
        return;
    }
    FetchIcon(false);
}

void SceneUI::FetchIcon(bool isRetry) {
    const std::optional<std::filesystem::path> file = IconFile(scene->name);
    // Tested before joining the waiting list; a row added without a transfer behind it would wait
    // forever and keep later rows from starting one.
    if (!file || !SceneBrowser::sceneStorageReference.Valid()) {
        ShowPlaceholder();
        return;
    }
    ShowLoading();
    const std::string sceneName = scene->name;
    std::vector<engine::Ref<SceneUI>>& waiters = iconWaiters_[sceneName];
    // Must be read before this row is added, as the list is never empty afterwards.
    const bool first = waiters.empty();
    waiters.emplace_back(this);
    if (!first) return;  // the transfer under way brings it for every row that waits
    ++iconTransfersStarted;
    // The row is on the list before the transfer starts, so an answer given during the call would
    // still find it. The callback ignores the success flag: OnIconArrived judges by the file
    // itself.
    SERVER::DownloadFile(
        SceneBrowser::sceneStorageReference.Child(sceneName).Child("Icon"), *file,
        {.done = [sceneName, isRetry](bool) { OnIconArrived(sceneName, isRetry); }});
}

void SceneUI::OnIconArrived(const std::string& sceneName, bool isRetry) {
    auto found = iconWaiters_.find(sceneName);
    if (found == iconWaiters_.end()) return;
    // The list is taken out and its entry erased before any row is called. FetchIcon below waits
    // under the same name and starts a new transfer only if it finds the list empty.
    std::vector<engine::Ref<SceneUI>> waiters = std::move(found->second);
    iconWaiters_.erase(found);
    // A file that arrived but does not decode is dropped, and asked for once more.
    const std::optional<std::filesystem::path> file = IconFile(sceneName);
    // With no file at all, the rows go straight on to SetIcon. After a failed retry they do so
    // too, with the bad file removed.
    if (file && Exists(*file) && !USEFUL::LoadPNG(file->string())) {
        RemoveFile(*file);
        if (!isRetry) {
            // The first live row starts the new transfer, the others join it.
            for (const engine::Ref<SceneUI>& waiter : waiters) {
                SceneUI* row = waiter.Get();
                // If no live row is left, nothing is requested and the next row drawn for the
                // scene starts afresh.
                if (row && !row->object().IsBeingDestroyed() && row->scene) row->FetchIcon(true);
            }
            return;
        }
    }
    for (const engine::Ref<SceneUI>& waiter : waiters) {
        SceneUI* row = waiter.Get();
        // Rows destroyed by a redraw since they asked have nothing to show it on.
        if (!row || row->object().IsBeingDestroyed()) continue;
        row->SetIcon();
    }
}

void SceneUI::SetIcon() {
    if (!scene) return;
    // Asks the scene for the picture anew, so each waiting row ends in the loaded or the
    // placeholder state and none stays on loading.
    std::shared_ptr<engine::Texture> texture = scene->GetThumbnail();
    if (!texture) {
        ShowPlaceholder();
        return;
    }
    ShowIcon(texture);
}

// Expects a texture that is not null. The full picture is reduced to the row's icon size, and the
// state becomes LOADED even if the layout has no image to draw it on.
void SceneUI::ShowIcon(const std::shared_ptr<engine::Texture>& texture) {
    std::shared_ptr<engine::Texture> small = USEFUL::Resize(*texture, iconWidth, iconHeight);
    if (iconRenderer) {
        iconRenderer->sprite = engine::Sprite::Create(small, 100, {0, 0});
        iconRenderer->color = engine::Color::White();
    }
    if (loadingAnimation) loadingAnimation->object().SetActive(false);
    iconState_ = ICON::LOADED;
    Sounds::PlaySound(Sounds::SOUND::SERVER, 1);
}

void SceneUI::ShowPlaceholder() {
    // Without a placeholder the image keeps whatever it showed; the animation stops and the state
    // changes all the same.
    if (iconRenderer && placeholder) iconRenderer->sprite = placeholder;
    if (loadingAnimation) loadingAnimation->object().SetActive(false);
    iconState_ = ICON::NONE;
}

// Differs from the placeholder state in leaving the animation running; ShowIcon or ShowPlaceholder
// must follow to stop it.
void SceneUI::ShowLoading() {
    if (iconRenderer && placeholder) iconRenderer->sprite = placeholder;
    if (loadingAnimation) loadingAnimation->object().SetActive(true);
    iconState_ = ICON::LOADING;
}

void SceneUI::OnDownload() {
    if (!scene) return;
    ANALYTICS::PostEvent("SceneDownloaded", USER::userID());
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    // The panel switch redraws the browser, which destroys this row: everything below works from
    // the name taken now.
    const std::string sceneName = scene->name;
    // Switches back to the building panel first, so the editor is showing when the transfer is
    // requested.
    if (SceneEditorView::me) SceneEditorView::me->OnToggleBrowser();
    engine::Log::Info("Download " + sceneName);
    // The editor runs the transfer: it replaces its blocks only once the file is here, and only
    // for the latest press made in it.
    EditorView::DownloadScene(sceneName);
}

void SceneUI::SetScene(const std::string& sceneName) {
    // The player may have left the editor while the file was on its way: the play screen's
    // blocks are not the editor's to replace.
    if (!EditorView::me || !engine::Runtime::Exists()) {
        engine::Log::Info("Download of " + sceneName + " ended after the editor closed");
        return;
    }
    const std::optional<std::filesystem::path> file =
        engine::DataDirectory::Resolve(sceneName + ".txt");
    // The editor is told of a failure as well as of an arrival; the outcome depends on whether the
    // scene's text file is on disk.
    EditorView::me->ShowDownloaded(
        std::make_shared<UserMadeScene>(sceneName),
        file && Exists(*file) ? UserMadeScene::DOWNLOAD::ARRIVED : UserMadeScene::DOWNLOAD::FAILED);
}
