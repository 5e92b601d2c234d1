/*
 * Calls the program's Main in-process with command-line arguments, then checks the exit code, the
 * captured stderr and the JSON report or PNG the run wrote. The fixture owns one folder per test;
 * scripts and settings go into it before the run, and results are read from it after Main returns.
 * What a report holds depends on that folder, since a fresh one means no accepted policy and no
 * bucks. The last test leaves Main out and steps a Session itself, because it has to add a button
 * between two frames.
 */
#include "app/smashwick/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/smashwick/session.h"
#include "app/smashwick/tap_target.h"
#include "engine/core/screen_registry.h"
#include "engine/core/time.h"
#include "engine/input/script_input_source.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace smashwick {
namespace {

namespace fs = std::filesystem;

class HeadlessRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps two runs of one test (a repeated CTest run) out of each other's
        // folder.
        dir_ = fs::temp_directory_path() /
               ("smashwick-run-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        // A killed run that had the same process id may have left its folder behind, and an old
        // report in it could pass for a new one.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Runs after a failed ASSERT too, so the files of a failed test are gone; the messages
    // streamed into the checks are what remains to look at.
    void TearDown() override { fs::remove_all(dir_); }
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the caller gets the path and hands it to Main.
    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }
    // The online services start only once the player accepted the privacy policy.
    void AcceptPrivacyPolicy() {
        // Has to run before Main, which gets the same folder as its data dir. Open comes first so
        // that the value lands in this test's settings file.
        engine::Settings::Open(dir_ / "settings.txt");
        engine::Settings::Instance().SetString("Accepted", "Privacy Policy (GDPR) accepted");
    }
    fs::path dir_;
};

// The third line is the bad one. The two good lines before it must not be played either, so the
// script is checked as a whole before the run starts.
TEST_F(HeadlessRun, MalformedScriptStopsBeforeTheFirstFrame) {
    auto script = Write("bad.txt", "1 press 10 10\n2 release\n3 hop\n");
    testing::internal::CaptureStderr();
    int code = Main({"--headless", "--data-dir", dir_.string(), "--script", script.string(),
                     "--report", (dir_ / "r.json").string()});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitUsage);
    EXPECT_NE(err.find("line 3: unknown command 'hop'"), std::string::npos) << err;
    // A usage error leaves no report, so a caller can't mistake one for the result of a run.
    EXPECT_FALSE(fs::exists(dir_ / "r.json"));
    EXPECT_EQ(engine::Time::frameCount(), 0);
}

// The value -3 starts with a dash like a flag, yet the message has to name --frames. No data dir
// is given, as the run should end at the arguments.
TEST_F(HeadlessRun, BadFlagExitsWithUsage) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Main({"--headless", "--frames", "-3"}), kExitUsage);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--frames"), std::string::npos);
}

// A tap that finds no target is noted and the run goes on: the tap is due at frame 5, the report
// still shows frame 20, and only the exit code and stderr tell of the miss.
TEST_F(HeadlessRun, MissingTapTargetFinishesTheRunWithExitThree) {
    auto script = Write("tap.txt", "5 tap No Such Button\n");
    testing::internal::CaptureStderr();
    int code = Main({"--headless", "--frames", "20", "--data-dir", dir_.string(), "--script",
                     script.string(), "--report", (dir_ / "r.json").string()});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitMissingTap) << err;
    EXPECT_NE(err.find("no object named 'No Such Button'"), std::string::npos) << err;
    std::ifstream in(dir_ / "r.json");
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["frame"], 20);
    // Nobody accepted the privacy policy in this fresh folder, so the run is still on the consent
    // screen.
    EXPECT_EQ(report["screen"], "Consent");
}

TEST_F(HeadlessRun, DemoComesToRestAndWritesScreenshotAndReport) {
    // The demo is not the first screen: it starts a frame later, after the first screen's build.
    int code = Main({"--headless", "--frames", "660", "--data-dir", dir_.string(), "--screen",
                     "Demo", "--screenshot", (dir_ / "demo.png").string(), "--report",
                     (dir_ / "demo.json").string()});
    // ASSERT, not EXPECT: after a failed run the files read below may not exist.
    ASSERT_EQ(code, kExitOk);
    auto image = engine::LoadPngFile(dir_ / "demo.png");
    ASSERT_TRUE(image) << image.ErrorMessage();
    // No size is passed, so these are the dimensions a headless run has by default.
    EXPECT_EQ(image.Value().width, 1920);
    EXPECT_EQ(image.Value().height, 1080);
    std::ifstream in(dir_ / "demo.json");
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["frame"], 660);
    // 660 frames of 1/60 s make 11 s; the physics clock is expected 0.02 s behind that.
    EXPECT_NEAR(report["physicsTime"].get<double>(), 10.98, 1e-9);
    EXPECT_EQ(report["boxes"], 12);
    EXPECT_EQ(report["boxesAtRest"], true);
    EXPECT_GT(report["objects"].get<int>(), 12);
    EXPECT_EQ(report["screen"], "Demo");
}

TEST_F(HeadlessRun, TheWorldScreenPlaysTheSceneAskedFor) {
    // The scene is asked for in lower case and reported as "Castle", so the lookup ignores case
    // and the report gives the scene's own name.
    int code = Main({"--headless", "--frames", "30", "--data-dir", dir_.string(), "--screen",
                     "World", "--scene", "castle", "--report", (dir_ / "r.json").string()});
    ASSERT_EQ(code, kExitOk);
    std::ifstream in(dir_ / "r.json");
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["screen"], "World");
    EXPECT_EQ(report["scene"], "Castle");
    EXPECT_GT(report["blocks"].get<int>(), 0);
    EXPECT_EQ(report["tool"], nullptr);
    EXPECT_EQ(report["tools"], nlohmann::json::array());
    // rfind with position 0 matches only at the start, which makes this a prefix check; the number
    // after the prefix is left open.
    EXPECT_EQ(report["scoreText"].get<std::string>().rfind("Destruction: ", 0), 0u);
    EXPECT_EQ(report["bucksText"], "0 Bucks");
    EXPECT_EQ(report["banner"], "GRAB a TOOL and DESTROY the building!");
    // The castle framed in the free area below the tool bar and the HUD of a 1920x1080 screen.
    EXPECT_NEAR(report["cameraSize"].get<double>(), 12.55, 0.01);
    EXPECT_TRUE(report["toasts"].is_array());
}

TEST_F(HeadlessRun, TheBuySceneFlagOpensThePurchaseDialogOnThePlayScreen) {
    int code = Main({"--headless", "--frames", "30", "--data-dir", dir_.string(), "--screen",
                     "World", "--buy-scene", "log cabin", "--report", (dir_ / "r.json").string()});
    ASSERT_EQ(code, kExitOk);
    std::ifstream in(dir_ / "r.json");
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["buyDialog"]["state"], "open");
    EXPECT_EQ(report["buyDialog"]["scene"], "Log Cabin");
    // Price first, then what the player has: 100 against the 0 bucks of a fresh folder, hence
    // canBuy is false.
    EXPECT_EQ(report["buyDialog"]["costText"], "100/0");
    EXPECT_EQ(report["buyDialog"]["canBuy"], false);
}

// --realtime only waits between frames: the game's clock still steps exactly 1/60 s a frame,
// so the one-second clock ticks as in an unpaced run.
TEST_F(HeadlessRun, RealtimePacingLeavesTheGameClockAsItIs) {
    // Without this the run would stay on the consent screen, as the missing tap test shows.
    AcceptPrivacyPolicy();
    int code = Main({"--headless", "--realtime", "--frames", "75", "--data-dir", dir_.string(),
                     "--report", (dir_ / "r.json").string()});
    ASSERT_EQ(code, kExitOk);
    std::ifstream in(dir_ / "r.json");
    auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["frame"], 75);
    EXPECT_NEAR(report["time"].get<double>(), 75.0 / 60, 1e-9);
    // 75 frames at 1/60 s are 1.25 s, so exactly one whole second has ticked.
    EXPECT_EQ(report["secondsPassed"], 1);
    EXPECT_EQ(report["secondsPlayed"], 1);
}

// The online fields of a run on the embedded server, in the shapes the README lists.
TEST_F(HeadlessRun, ReportListsTheOnlineFields) {
    AcceptPrivacyPolicy();
    int code = Main({"--headless", "--frames", "130", "--data-dir", dir_.string(), "--report",
                     (dir_ / "r.json").string()});
    ASSERT_EQ(code, kExitOk);
    std::ifstream in(dir_ / "r.json");
    auto report = nlohmann::json::parse(in);
    const std::string userID = report["userID"].get<std::string>();
    // The length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(userID.size(), 36u);
    EXPECT_EQ(report["sessions"], 1);
    // 130 frames are about 2.17 s, which holds two whole seconds. That is also far below the
    // upload interval of 30, so a second upload can't be due.
    EXPECT_EQ(report["secondsPassed"], 2);
    EXPECT_EQ(report["secondsPlayed"], 2);
    EXPECT_EQ(report["interstitialsWatched"], 0);
    // The embedded server has the rank extension: a rank, if one was asked for, came by count.
    EXPECT_TRUE(report["rankMethod"].is_null() || report["rankMethod"] == "count")
        << report["rankMethod"];
    EXPECT_EQ(report["uploadInterval"], 30.0);
    // The first upload step writes the record at once; the next is 30 steps away.
    EXPECT_EQ(report["statisticsUploads"], 1);
    EXPECT_EQ(report["interstitialAllowed"], true);
    EXPECT_EQ(report["adShowing"], false);
    EXPECT_TRUE(report["analyticsEvents"].is_array());
    // Every write was answered before the report was made.
    EXPECT_EQ(report["pendingWrites"], 0);
    EXPECT_EQ(report["logFile"], (dir_ / "log.txt").string());
    EXPECT_TRUE(report["toasts"].is_array());
    EXPECT_EQ(report["embedded"], true);
    const auto& endpoints = report["endpoints"];
    for (const char* name : {"databaseURL", "restDatabaseURL", "tobrackDatabaseURL"})
        EXPECT_NE(endpoints[name].get<std::string>().find("?ns="), std::string::npos) << name;
    EXPECT_NE(endpoints["storageURL"].get<std::string>().find("/v0/b/"), std::string::npos);
    // The check stops at the colon before the port, so the test doesn't depend on which port the
    // embedded server got.
    EXPECT_EQ(endpoints["databaseURL"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(endpoints["authURL"].get<std::string>().rfind("http://127.0.0.1:", 0), 0u);
}

TEST_F(HeadlessRun, UnknownScreenOrSceneIsAUsageError) {
    // Only the first entry names its type; the list takes std::pair of two C strings from it, and
    // the other two braces convert to that. Each pair is a flag and a value it must refuse.
    for (auto [flag, value] : {std::pair{"--screen", "Nowhere"},
                               {"--scene", "No Such Scene"},
                               {"--buy-scene", "No Such Scene"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Main({"--headless", "--data-dir", dir_.string(), flag, value}), kExitUsage);
        std::string err = testing::internal::GetCapturedStderr();
        // The message has to start its complaint with the flag, as in "--scene: no ...", and quote
        // the value, so that the user sees which argument was wrong.
        EXPECT_NE(err.find(std::string(flag) + ": no "), std::string::npos) << err;
        EXPECT_NE(err.find(value), std::string::npos) << err;
    }
    EXPECT_EQ(engine::Time::frameCount(), 0);
}

// A button added to the first screen, tapped by name from a script.
TEST(ScriptedTap, CallsTheButtonsListenerOnce) {
    // The tap is due at frame 4. The button is made after frame 1, so the name can be found by the
    // time it is looked up.
    auto events = engine::ParseInputScript("4 tap Test Button\n");
    ASSERT_TRUE(events);
    auto renderer = engine::Renderer::CreateHeadless(1920, 1080);
    ASSERT_TRUE(renderer) << renderer.ErrorMessage();
    Session session(std::make_unique<engine::ScriptInputSource>(events.Value(), LocateTapTarget),
                    std::move(renderer.Value()), engine::AudioSystem::Device::NONE);
    session.Frame(engine::Time::headlessFrameTime);  // the first screen loads at the end of frame 1

    engine::Object* canvas = engine::Find("Canvas");
    // Without a canvas there is no parent for the button, so the test has to end here.
    ASSERT_NE(canvas, nullptr);
    engine::Object* o = session.runtime().CreateObject("Test Button", canvas);
    o->AddComponent<engine::UiRect>()->Set({0, 0}, {300, 200}, {240, 90});
    o->AddComponent<engine::UiImage>();
    int clicks = 0;
    o->AddComponent<engine::Button>()->AddListener([&] { ++clicks; });

    // These are frames 2 to 9, which pass the tap's frame and leave some over, so that a second
    // click would be counted as well.
    for (int i = 0; i < 8; ++i) session.Frame(engine::Time::headlessFrameTime);
    EXPECT_EQ(clicks, 1);
    // The cast holds because the session above was built with a ScriptInputSource.
    auto& script = static_cast<engine::ScriptInputSource&>(session.input());
    EXPECT_TRUE(script.Failures().empty());
}

}  // namespace
}  // namespace smashwick
