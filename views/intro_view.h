// IntroView: the controller of the intro screen "Intro". When it starts it sets up the game
// state, writes the title in letters, shows the version and the daily streak and wires its six
// buttons. Play sets off a big explosion at the origin (the title's letters fly) and switches to
// "World" one second later.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "views/control_look.h"

namespace engine {
class Button;
class UiText;
}  // namespace engine

class IntroView : public engine::Component {
  public:
    static inline IntroView* me = nullptr;

    static constexpr const char* title = "Smashwick 2";
    static constexpr engine::Vec3 titleStart{-15, 10, 0};
    static constexpr float step = 1.1f;
    static constexpr float zAdded = 40;
    static constexpr float playIntensity = 1000000;
    static constexpr double changeSceneDelay = 1;

    // One button of the intro. The builder (content/layouts/intro_layout.cpp) makes each from
    // its row of Controls() and the controller wires the handler from the same row.
    struct Control {
        // The big play button in the middle; one of the row of links under it; the corner.
        enum class PLACE { PLAY, LINK_ROW, TOP_LEFT };

        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> IntroView::*field = nullptr;
        void (IntroView::*handler)() = nullptr;
        ControlIcon icon = ControlIcon::CLOSE;
        ControlTone tone = ControlTone::DARK;
        PLACE place = PLACE::LINK_ROW;
    };
    // Every button, in the order they are built (the links left to right).
    static std::span<const Control> Controls();

    engine::Ref<engine::Button> playButton;
    engine::Ref<engine::Button> exitButton;
    engine::Ref<engine::Button> youTubeButton;
    engine::Ref<engine::Button> bugReportButton;
    engine::Ref<engine::Button> patreonButton;
    engine::Ref<engine::Button> facebookButton;
    engine::Ref<engine::UiText> versionText;
    engine::Ref<engine::UiText> streakText;
    // The maker's pages ("facebookURL", "youTubeURL" of config.json, else these defaults).
    std::string facebookURL;
    std::string youTubeURL;
    static constexpr const char* defaultFacebookURL = "https://www.facebook.com/smashwickgames";
    static constexpr const char* defaultYouTubeURL = "https://www.youtube.com/@smashwickgames";

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    ~IntroView() override;

    void SetTexts();
    // Writes a title: step 1.1, z + 40, parented to this object at local scale (1, 1, 1).
    std::vector<engine::Object*> CreateStringInLetters(const std::string& input,
                                                       engine::Vec3 position);

    void OnPlay();
    void OnExit();
    void OnFacebook();
    void OnYouTube();
    void OnPatreon();
    void OnBugReport();

    void ChangeScene();

    // The texts the intro showed last in this process (empty before it did), for the report.
    static inline std::string shownVersionText;
    static inline std::string shownStreakText;

    // The letters of the title, in order (for the report).
    const std::vector<engine::Ref<engine::Object>>& letters() const { return letters_; }

  private:
    std::vector<engine::Ref<engine::Object>> letters_;
    bool playing_ = false;
};
