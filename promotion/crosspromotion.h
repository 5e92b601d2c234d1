// CROSSPROMOTION: the panel that lists the maker's other apps. Its show button opens the list
// (the view zooms to a fixed size and, a quarter of a second later, one CROSSPROMOTER entry per
// app is drawn in a column below the first at height 3) and closes it again. The records are
// built afresh at every opening; their links are settings (config.json keys such as
// "FezzitLink"), with defaults on a reserved example domain.
//
// The entries live on the panel's world-space canvas, so they are drawn over the world and its
// tool bar whatever their depth. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/template.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/texture.h"

class CROSSPROMOTION : public engine::Component {
  public:
    enum class PROJECT : std::int32_t {
        Dravik = 1,
        ZOR2 = 2,  // this game
        Pellum = 3,
        Orrin = 4,
        Veltis = 5,
        Skarn = 6,
        Bomra = 7,
        Fezzit = 8,
        ZOR = 9,  // the game before this one
    };
    static constexpr PROJECT thisProject = PROJECT::ZOR2;
    static constexpr const char* thisBundleID = "org.example.zor2";

    struct App {
        std::string link;
        std::string name;
        std::string description;
        std::shared_ptr<engine::Sprite> appImage;
        PROJECT project = PROJECT::ZOR2;

        // The package identifier: the value of the link's "id=" parameter (up to the next "&"
        // or "#"); empty when the link has none.
        std::string GetBundleID() const;
    };

    // The member's name ("Fezzit", "ZOR"): the settings key of the app's download mark.
    static std::string ProjectName(PROJECT project);
    // The store link of a sibling app: the setting "<member name>Link", else the default
    // "https://apps.example.org/details?id=org.example.<member name in lower case>".
    static std::string Link(PROJECT project);

    static constexpr float kListZoom = 5;
    static constexpr float kFirstY = 3;
    static constexpr float kStep = 4;
    static constexpr double kDrawDelay = 0.25;
    static constexpr const char* kTag = "CROSSPROMOTER";

    static inline CROSSPROMOTION* me = nullptr;

    engine::Ref<engine::Button> showButton;
    const engine::Template* crossPromoterPrefab = nullptr;
    std::shared_ptr<engine::Sprite> fezzitImage, bomraImage, dravikImage, veltisImage, zorImage,
        orrinImage, pellumImage, skarnImage;
    App fezzit, bomra, dravik, veltis, zor, orrin, pellum, skarn;
    engine::Ref<engine::Canvas> canvas;
    // Where the view looks while the list is open: x 0, and a height that puts the first entry
    // below the tool bar (the play screen sets it from the size of the entries on its screen).
    float listCameraY = 4;

    void Start() override;
    void OnDestroy() override;

    void ToggleCrossPromoters();
    // From the press that opens the list to the press that closes it, drawn entries or not.
    bool IsListOpen() const { return listOpen; }
    std::vector<App> InitializeApps();
    void DrawCrossPromoters();
    engine::Object* DrawCrossPromoter(const App& app, engine::Canvas* panelCanvas);

  private:
    std::vector<App> _apps;
    bool listOpen = false;
    // The view before the list opened, given back when it closes.
    bool viewSaved = false;
    engine::Vec3 savedCameraPosition;
    float savedZoom = 0;
};
