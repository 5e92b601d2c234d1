// The consent screen's controller and title, the intro's play, and the premium screen, in a bare
// runtime with the game's content registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <random>

#include "content/game_content.h"
#include "content/letters.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/open_link.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_graphic.h"
#include "online/consent.h"
#include "views/iap_view.h"
#include "views/intro_view.h"
#include "views/letter_title.h"
#include "views/privacy_policy.h"
#include "views/title_animation_script.h"
#include "world/game_rules.h"

namespace {

namespace fs = std::filesystem;

struct StartProbe : engine::Component {
    static inline bool started = false;
    void Start() override { started = true; }
};

class FrontScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("smashwick-front-" + std::to_string(rd()));
        fs::create_directories(dir_);
        engine::DataDirectory::Set(dir_);
        content::RegisterGameContent();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) runtime.Frame(1.0 / 60);
    }
    fs::path dir_;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
};

TEST_F(FrontScreensTest, AStoredConsentOfAnyTextForwardsToTheIntroAtOnce) {
    engine::Settings::Instance().SetString(PrivacyConsent::key, "yes, long ago");
    runtime.CreateObject("PRIVACY_POLICY")->AddComponent<PRIVACY_POLICY>();
    // Made after the controller, as STEPPER could be.
    runtime.CreateObject("Probe")->AddComponent<StartProbe>();
    EXPECT_EQ(engine::Screens::Pending(), "Intro");
    // The switch waits for the end of the frame: the screen's objects still start.
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(StartProbe::started);
    EXPECT_EQ(engine::Screens::Current(), "Intro");
}

TEST_F(FrontScreensTest, WithoutConsentTheScreenStaysAndAcceptStoresIt) {
    auto* policy = runtime.CreateObject("PRIVACY_POLICY")->AddComponent<PRIVACY_POLICY>();
    EXPECT_EQ(engine::Screens::Pending(), "");
    runtime.Frame(1.0 / 60);
    // The default link is the page the game writes into the data directory.
    EXPECT_EQ(policy->privacyPolicyURL,
              "file://" + (fs::absolute(dir_) / "privacy-policy.html").string());
    EXPECT_TRUE(fs::exists(dir_ / "privacy-policy.html"));
    policy->OnAccept();
    EXPECT_EQ(engine::Screens::Pending(), "Intro");
    EXPECT_EQ(engine::Settings::Instance().GetString("Accepted"), "Privacy Policy (GDPR) accepted");
}

TEST_F(FrontScreensTest, TheLinkButtonsOpenThePolicyAndTheMakersPages) {
    auto* policy = runtime.CreateObject("PRIVACY_POLICY")->AddComponent<PRIVACY_POLICY>();
    runtime.Frame(1.0 / 60);
    fs::remove(dir_ / "privacy-policy.html");
    policy->OnLearnMore();
    ASSERT_FALSE(engine::LinkOpener::Opened().empty());
    EXPECT_NE(engine::LinkOpener::Opened().back().find("privacy-policy.html"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "privacy-policy.html"));  // written again for the opener
    EXPECT_EQ(engine::Screens::Pending(), "");              // the screen stays

    auto* intro = runtime.CreateObject("IntroView")->AddComponent<IntroView>();
    runtime.Frame(1.0 / 60);
    intro->OnFacebook();
    EXPECT_EQ(engine::LinkOpener::Opened().back(), IntroView::defaultFacebookURL);
    intro->OnYouTube();
    EXPECT_EQ(engine::LinkOpener::Opened().back(), IntroView::defaultYouTubeURL);
    const std::size_t opened = engine::LinkOpener::Opened().size();
    intro->OnPatreon();
    intro->OnBugReport();
    EXPECT_EQ(engine::LinkOpener::Opened().size(), opened);
}

TEST_F(FrontScreensTest, TheTitlePopsInAndSwaysWhileEveryLetterKeepsItsPlace) {
    runtime.CreateObject("Title")->AddComponent<TitleAnimation_Script>();
    runtime.Frame(1.0 / 60);
    std::vector<engine::Object*> letters;
    for (auto* l : runtime.FindObjectsOfType<TitleLetter>()) letters.push_back(&l->object());
    ASSERT_EQ(letters.size(), 11u);
    auto look = [&](int i) { return letters[i]->FindChild("Look"); };

    // Early on the first letters are showing and the last ones not yet.
    Run(10);
    EXPECT_GT(look(0)->transform().LocalScale().x, 0.5f);
    EXPECT_EQ(look(10)->transform().LocalScale().x, 0);
    // Later every letter is full size and they sway out of step.
    Run(120);
    bool turned = false;
    for (int i = 0; i < 11; ++i) {
        EXPECT_FLOAT_EQ(look(i)->transform().LocalScale().x, 1) << i;
        turned = turned || std::abs(look(i)->transform().LocalRotation()) > 1;
        const engine::Vec3 at = letters[i]->transform().Position();
        EXPECT_NEAR(at.x, -13 + 1.1f * i, 1e-4f) << i;
        EXPECT_NEAR(at.y, 10, 1e-4f) << i;
        EXPECT_EQ(letters[i]->transform().Rotation(), 0) << i;
        auto* text = letters[i]->GetComponentInChildren<engine::UiText>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text, std::string(1, std::string("Smashwick 2")[i]));
    }
    EXPECT_TRUE(turned);
    EXPECT_NE(look(0)->transform().LocalRotation(), look(5)->transform().LocalRotation());
}

TEST_F(FrontScreensTest, TheIntroSetsTheRulesAndItsPlayThrowsTheLettersThenSwitches) {
    engine::Screens::Load("Intro");
    runtime.Frame(1.0 / 60);  // built
    runtime.Frame(1.0 / 60);  // started
    ASSERT_NE(IntroView::me, nullptr);
    EXPECT_FALSE(GameRules::isZoomAllowed);
    EXPECT_EQ(GameRules::cameraZoom, 10);
    const auto letters = IntroView::me->letters();
    ASSERT_EQ(letters.size(), 11u);
    Run(30);
    for (const auto& l : letters) EXPECT_NEAR(l.Get()->transform().Position().y, 10, 1e-4f);

    IntroView::me->OnPlay();
    IntroView::me->OnPlay();  // a second press in the same second changes nothing
    Run(30);
    for (const auto& l : letters) {
        const engine::Vec3 at = l.Get()->transform().Position();
        EXPECT_GT(std::hypot(at.x, at.y), std::hypot(-15.0f + 1.1f * 5, 10.0f)) << l.Get()->name;
    }
    EXPECT_EQ(engine::Screens::Current(), "Intro");
    Run(30);
    EXPECT_EQ(engine::Screens::Current(), "World");
}

// The builder and the controller read one table: each row's button is built under its name and
// listens to the controller.
TEST_F(FrontScreensTest, EveryIntroButtonIsBuiltAndWiredFromItsRow) {
    engine::Screens::Load("Intro");
    runtime.Frame(1.0 / 60);  // built
    runtime.Frame(1.0 / 60);  // started
    ASSERT_NE(IntroView::me, nullptr);
    for (const IntroView::Control& c : IntroView::Controls()) {
        engine::Button* button = (IntroView::me->*c.field).Get();
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->object().name, c.name);
        EXPECT_GE(button->onClick.ListenerCount(), 1u) << c.name;
    }
}

TEST_F(FrontScreensTest, EveryPremiumButtonIsBuiltAndWiredFromItsRow) {
    engine::Screens::Load("IAP");
    Run(2);  // built and started
    ASSERT_NE(IAPView::me, nullptr);
    for (const IAPView::Control& c : IAPView::Controls()) {
        engine::Button* button = (IAPView::me->*c.field).Get();
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->object().name, c.name);
        EXPECT_GE(button->onClick.ListenerCount(), 1u) << c.name;
    }
}

TEST_F(FrontScreensTest, ThePremiumScreenChangesNothingAboutThePlayer) {
    GameRules::Init();
    const bool premium = GameRules::isPremium, adFree = GameRules::isAdFree;
    const std::int64_t bucks = GameRules::bucksCount;
    engine::Screens::Load("IAP");
    Run(3);
    ASSERT_NE(IAPView::me, nullptr);
    auto letters = runtime.FindObjectsOfType<TitleLetter>();
    ASSERT_EQ(letters.size(), 43u);
    EXPECT_EQ(letters[0]->object().transform().LocalScale().x, 0.8f);
    EXPECT_EQ(letters[0]->object().GetComponentInChildren<engine::UiText>()->fontSize, 90);
    IAPView::me->OnCancel();
    Run(1);
    EXPECT_EQ(engine::Screens::Current(), "World");
    EXPECT_EQ(GameRules::isPremium, premium);
    EXPECT_EQ(GameRules::isAdFree, adFree);
    EXPECT_EQ(GameRules::bucksCount, bucks);
}

struct LineBreakCase {
    const char* input;
    std::size_t maxLetters;
    std::vector<std::string> lines;
};

void PrintTo(const LineBreakCase& c, std::ostream* os) {
    *os << '"' << c.input << "\" in lines of " << c.maxLetters;
}

class LetterTitleLines : public ::testing::TestWithParam<LineBreakCase> {};

// The lines hold every letter of the title, spaces included, so joined they give it back.
TEST_P(LetterTitleLines, BreakAtSpacesAndKeepEveryLetter) {
    const LineBreakCase& c = GetParam();
    const std::vector<std::string> lines = LetterTitle::BreakLines(c.input, c.maxLetters);
    EXPECT_EQ(lines, c.lines);
    std::string joined;
    for (const std::string& line : lines) joined += line;
    EXPECT_EQ(joined, c.input);
}

INSTANTIATE_TEST_SUITE_P(
    FrontScreens, LetterTitleLines,
    ::testing::Values(LineBreakCase{"Why you should purchase the premium version",
                                    15,
                                    {"Why you should ", "purchase the ", "premium version"}},
                      LineBreakCase{"Why you should purchase the premium version",
                                    0,
                                    {"Why you should purchase the premium version"}},
                      // The space before a break is not counted: "ab cd" fits in five.
                      LineBreakCase{"ab cd ef", 5, {"ab cd ", "ef"}},
                      LineBreakCase{"Smashwick 2", 11, {"Smashwick 2"}},
                      // A word longer than a line gets a line of its own, not cut.
                      LineBreakCase{"a demolition b", 4, {"a ", "demolition ", "b"}},
                      LineBreakCase{"", 4, {""}}));

// On a phone held upright the premium title takes three lines, so its letters stay as large on
// the screen as on a desktop window instead of shrinking to fit 43 letters across.
TEST_F(FrontScreensTest, ThePremiumTitleTakesThreeReadableLinesOnAPortraitPhone) {
    struct RestoreInput {
        ~RestoreInput() { engine::Input::SetState({}); }
    } restore;
    struct Shown {
        std::vector<std::string> texts;
        std::vector<engine::Vec2> onScreen;
    };
    auto show = [&](engine::Vec2 screen) {
        engine::Input::MutableState().screenSize = screen;
        engine::Screens::Load("IAP");
        Run(3);
        Shown shown;
        engine::Camera* camera = engine::Camera::main();
        for (TitleLetter* letter : runtime.FindObjectsOfType<TitleLetter>()) {
            shown.texts.push_back(letter->object().GetComponentInChildren<engine::UiText>()->text);
            shown.onScreen.push_back(
                camera->WorldToScreenPoint(letter->object().transform().Position()).xy());
        }
        return shown;
    };
    const Shown desk = show({1920, 1080});
    const Shown phone = show({720, 1280});
    ASSERT_EQ(phone.texts.size(), 43u);
    std::string title;
    for (const std::string& t : phone.texts) title += t;
    EXPECT_EQ(title, IAPView::title);
    // Three rows, top to bottom in writing order, every letter on the screen.
    std::vector<float> rows;
    for (const engine::Vec2& at : phone.onScreen) {
        EXPECT_GT(at.x, 20);
        EXPECT_LT(at.x, 700);
        EXPECT_GT(at.y, 1280 * 0.6f);
        EXPECT_LT(at.y, 1280 - 20);
        if (rows.empty() || std::fabs(rows.back() - at.y) > 1) rows.push_back(at.y);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(std::is_sorted(rows.rbegin(), rows.rend()));
    // The letters are as far apart on the phone as on the desktop window, give or take a tenth.
    const float deskStep = desk.onScreen[1].x - desk.onScreen[0].x;
    const float phoneStep = phone.onScreen[1].x - phone.onScreen[0].x;
    EXPECT_GT(phoneStep, deskStep * 0.9f);
}

}  // namespace
