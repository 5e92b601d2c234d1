/*
 * Opens and closes the list of sibling apps from one button handler, which looks for tagged
 * entries in the scene to decide what a press means. Opening saves the camera's position and zoom,
 * applies the list's own, rebuilds the records and schedules the drawing; closing destroys the
 * entries and gives the saved view back. Each record joins a link looked up by member name with a
 * display name, a picture and a description picked by index.
 */
#include "promotion/crosspromotion.h"

#include <cctype>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "promotion/crosspromoter.h"
#include "views/link_settings.h"
#include "world/game_rules.h"

namespace {

// InitializeApps picks these texts by position, so moving or inserting one means changing the
// indices there too; index 4, for example, goes with PROJECT::ZOR.
constexpr const char* kDescriptions[] = {
    // Fezzit
    "Pop the bubbles in a fizzing jar. Chain three of one colour and watch the whole jar foam "
    "over.",
    // Bomra
    "Roll a little bomb through twisting mazes before its fuse burns down. Every level lasts one "
    "breath.",
    // Dravik
    "Fly a paper dragon through stormy skies. Tilt to glide, tap to flap, and gather the "
    "lanterns.",
    // Veltis
    "A calm garden of floating islands. Plant seeds, steer the wind and let a forest grow.",
    // Brunmoor
    "Where the demolition began: towers, bridges and castles on flat ground, waiting for your "
    "bombs.",
    // Orrin
    "Guide a tiny moon around hungry planets. One tap shifts its orbit; one slip and it is "
    "gone.",
    // Pellum
    "Sort the falling pebbles by colour before the jar fills up. Easy to learn, hard to put "
    "down.",
    // Skarn
    "Dig tunnels through the mountain as a stubborn mole. Dodge falling rocks and find the "
    "hidden gems.",
};

}  // namespace

std::string CROSSPROMOTION::App::GetBundleID() const {
    std::size_t at = 0;
    // Given "details?uid=7&id=abc#top", the first match sits inside "uid=" and is skipped because
    // a "u" precedes it; the second follows "&", and the value runs up to "#", giving "abc".
    while ((at = link.find("id=", at)) != std::string::npos) {
        // A parameter of its own, not the tail of another name ("uid=").
        if (at > 0 && (link[at - 1] == '?' || link[at - 1] == '&')) break;
        at += 3;
    }
    if (at == std::string::npos) return {};
    const std::size_t start = at + 3;
    const std::size_t end = link.find_first_of("&#", start);
    return link.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// These names form the settings keys, so changing one detaches the value stored under it. A number
// outside the enum gives "Unknown".
std::string CROSSPROMOTION::ProjectName(PROJECT project) {
    switch (project) {
        case PROJECT::Dravik:
            return "Dravik";
        case PROJECT::ZOR2:
            return "ZOR2";
        case PROJECT::Pellum:
            return "Pellum";
        case PROJECT::Orrin:
            return "Orrin";
        case PROJECT::Veltis:
            return "Veltis";
        case PROJECT::Skarn:
            return "Skarn";
        case PROJECT::Bomra:
            return "Bomra";
        case PROJECT::Fezzit:
            return "Fezzit";
        case PROJECT::ZOR:
            return "ZOR";
    }
    return "Unknown";
}

std::string CROSSPROMOTION::Link(PROJECT project) {
    const std::string name = ProjectName(project);
    std::string id = name;
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The key keeps the member's spelling and only the identifier is lowered: ZOR reads "ZORLink"
    // and falls back to an id ending in "zor".
    return LinkSettings::Get(name + "Link",
                             "https://apps.example.org/details?id=org.example." + id);
}

void CROSSPROMOTION::Start() {
    me = this;
    if (showButton) showButton->AddListener(this, &CROSSPROMOTION::ToggleCrossPromoters);
}

void CROSSPROMOTION::OnDestroy() {
    // An instance that has since taken over `me` keeps it.
    if (me == this) me = nullptr;
}

void CROSSPROMOTION::ToggleCrossPromoters() {
    engine::Runtime& runtime = engine::Runtime::Current();
    engine::Camera* camera = engine::Camera::main();
    if (runtime.FindObjectsWithTag(kTag).empty()) {
        // Saved once until the list closes; passing here again would otherwise record the list's
        // own zoom and position as the player's view.
        if (camera && !viewSaved) {
            savedCameraPosition = camera->transform().Position();
            savedZoom = camera->orthographicSize;
            viewSaved = true;
        }
        GameRules::cameraZoom = kListZoom;
        if (camera) {
            camera->orthographicSize = kListZoom;
            engine::Vec3 at = camera->transform().Position();
            // The camera keeps its depth; only x and y change.
            camera->transform().SetPosition({0, listCameraY, at.z});
        }
        listOpen = true;
        // Filled before the delayed call, because DrawCrossPromoters reads the records from
        // `_apps`.
        _apps = InitializeApps();
        Invoke("DrawCrossPromoters", kDrawDelay, [this] { DrawCrossPromoters(); });
        return;
    }
    for (engine::Object* entry : runtime.FindObjectsWithTag(kTag)) runtime.Destroy(entry);
    // The player gets back the view the list took over.
    if (viewSaved && camera) {
        camera->transform().SetPosition(savedCameraPosition);
        camera->orthographicSize = savedZoom;
        GameRules::cameraZoom = savedZoom;
    }
    // Cleared even if no camera was there to restore, so the next opening saves the view afresh.
    viewSaved = false;
    listOpen = false;
}

// Refreshes the eight App members and returns copies of them in the order the column shows, top to
// bottom. The display name is passed separately from the project, since ZOR appears as "Brunmoor"
// while its link still uses "ZOR".
std::vector<CROSSPROMOTION::App> CROSSPROMOTION::InitializeApps() {
    auto make = [](PROJECT project, const char* name, int index,
                   const std::shared_ptr<engine::Sprite>& image) {
        return App{Link(project), name, kDescriptions[index], image, project};
    };
    fezzit = make(PROJECT::Fezzit, "Fezzit", 0, fezzitImage);
    bomra = make(PROJECT::Bomra, "Bomra", 1, bomraImage);
    dravik = make(PROJECT::Dravik, "Dravik", 2, dravikImage);
    veltis = make(PROJECT::Veltis, "Veltis", 3, veltisImage);
    zor = make(PROJECT::ZOR, "Brunmoor", 4, zorImage);
    orrin = make(PROJECT::Orrin, "Orrin", 5, orrinImage);
    pellum = make(PROJECT::Pellum, "Pellum", 6, pellumImage);
    skarn = make(PROJECT::Skarn, "Skarn", 7, skarnImage);
    return {fezzit, bomra, dravik, veltis, zor, orrin, pellum, skarn};
}

void CROSSPROMOTION::DrawCrossPromoters() {
    for (std::size_t i = 0; i < _apps.size(); ++i) {
        engine::Object* entry = DrawCrossPromoter(_apps[i], canvas.Get());
        // Without a prefab no later entry could be made either, so the loop ends at the first
        // null.
        if (!entry) return;
        // Heights run 3, -1, -5 and so on; the eighth entry lands at 3 - 4 x 7 = -25.
        entry->transform().SetPosition({0, kFirstY - kStep * static_cast<float>(i), 0});
    }
}

// Makes one entry under this panel's object and hands it a copy of the record. It returns null
// without a prefab; the caller sets the position.
engine::Object* CROSSPROMOTION::DrawCrossPromoter(const App& app, engine::Canvas* /*panelCanvas*/) {
    if (!crossPromoterPrefab) return nullptr;
    engine::Object* entry = engine::Instantiate(*crossPromoterPrefab);
    if (auto* promoter = entry->GetComponent<CROSSPROMOTER>()) promoter->app = app;
    entry->transform().SetParent(&object());
    entry->transform().SetLocalScale({1, 1});
    return entry;
}
