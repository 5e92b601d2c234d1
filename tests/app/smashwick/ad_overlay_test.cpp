// The interstitial on screen: while it shows it takes the whole screen and every press, so
// neither a world press nor a game button under it reacts, and its close button still closes it.
#include "views/ad_overlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/smashwick/session.h"
#include "app/smashwick/tap_target.h"
#include "cloud/main_thread.h"
#include "cloud/storage.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/input/input_source.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/open_link.h"
#include "engine/platform/png.h"
#include "engine/platform/run_report.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "online/admob.h"
#include "online/advertisement.h"
#include "online/endpoints.h"
#include "server/server.h"

namespace smashwick {
namespace {

namespace fs = std::filesystem;
using engine::Vec2;

// Input the test hands over frame by frame; an idle pointer when nothing is queued.
class QueuedInput : public engine::InputSource {
  public:
    void Press(Vec2 at) { Queue(true, true, false, at); }
    void Release(Vec2 at) { Queue(false, false, true, at); }
    void BeginFrame() override {
        engine::Input::State state;
        state.screenSize = {1920, 1080};
        state.pointerPosition = last_;
        if (!queued_.empty()) {
            state = queued_.front();
            queued_.pop_front();
        }
        last_ = state.pointerPosition;
        engine::Input::SetState(state);
    }

  private:
    void Queue(bool down, bool held, bool up, Vec2 at) {
        engine::Input::State s;
        s.screenSize = {1920, 1080};
        s.pointerDown = down;
        s.pointerHeld = held;
        s.pointerUp = up;
        s.pointerPosition = at;
        queued_.push_back(s);
    }
    std::deque<engine::Input::State> queued_;
    Vec2 last_;
};

// Counts the presses the game sees.
class PointerProbe : public engine::Component {
  public:
    int presses = 0;
    void Update() override {
        if (engine::Input::GetPointerDown()) ++presses;
    }
};

fs::path FreshFolder() {
    std::random_device rd;
    auto dir = fs::temp_directory_path() /
               ("smashwick-ad-overlay-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct PictureCase {
    const char* name;
    bool validPng;
};
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class AdOverlayTest : public ::testing::TestWithParam<PictureCase> {
  protected:
    void SetUp() override {
        folder_ = FreshFolder();
        fs::create_directories(folder_ / "data");
        engine::DataDirectory::Set(folder_ / "data");
        // The online services start once the privacy policy is accepted.
        engine::Settings::Instance().SetString("Accepted", "Privacy Policy (GDPR) accepted");

        server::ServerOptions options;
        options.dataDir = folder_ / "server";
        options.openAccess = true;
        std::string error;
        server_ = server::Server::Start(options, &error);
        ASSERT_TRUE(server_) << error;
        OfferHouseAd(GetParam().validPng);
        Endpoints::SetServerOverride(server_->Origin());
    }
    void TearDown() override {
        if (server_) server_->Stop();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    void OfferHouseAd(bool validPng) {
        std::string bytes = "this is not a picture";
        if (validPng) {
            engine::Image image(16, 9);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    for (int c = 0; c < 4; ++c)
                        image.Pixel(x, y)[c] = static_cast<std::uint8_t>(c == 3   ? 255
                                                                         : c == 0 ? x * 16
                                                                         : c == 1 ? 120
                                                                                  : y * 28);
            auto png = engine::EncodePng(image);
            ASSERT_TRUE(png);
            bytes.assign(png.Value().begin(), png.Value().end());
        }
        const fs::path picture = folder_ / "promo.png";
        std::ofstream(picture, std::ios::binary) << bytes;
        auto storage = cloud::Storage::FromUrl(server_->Origin() + "/v0/b/smashwick");
        ASSERT_TRUE(storage);
        std::atomic<bool> done{false};
        // The server checks pictures stored under a .png name, so the broken one is not one.
        const std::string object = validPng ? "ads/promo.png" : "ads/promo.dat";
        storage.Value().Root().Child(object).PutFileAsync(
            picture, validPng ? "image/png" : "application/octet-stream", {}, nullptr,
            [&](const cloud::StorageResult& r) {
                EXPECT_TRUE(r.ok) << r.error;
                done = true;
            });
        ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
        std::ofstream(folder_ / "server" / "ads.json")
            << R"([{"image": ")" << object
            << R"(", "text": "Our other game", "link": "https://example.org/app"}])";
    }

    fs::path folder_;
    std::unique_ptr<server::Server> server_;
};

TEST_P(AdOverlayTest, AShownAdTakesEveryPressAndItsCloseButtonClosesIt) {
    auto renderer = engine::Renderer::CreateHeadless(1920, 1080);
    ASSERT_TRUE(renderer) << renderer.ErrorMessage();
    auto input = std::make_unique<QueuedInput>();
    QueuedInput& pointer = *input;
    Session session(std::move(input), std::move(renderer.Value()),
                    engine::AudioSystem::Device::NONE);
    const double dt = 1.0 / 60;
    session.Frame(dt);

    // The game under the ad: a world object that counts presses and a button right under the
    // ad's close button. Both outlive screen changes, like the overlay.
    engine::Object* world = session.runtime().CreateObject("Probe");
    world->keepAcrossScreens = true;
    auto* probe = world->AddComponent<PointerProbe>();
    engine::Object* canvas = session.runtime().CreateObject("Game Canvas");
    canvas->keepAcrossScreens = true;
    canvas->AddComponent<engine::Canvas>();
    engine::Object* buttonObject = session.runtime().CreateObject("Game Button", canvas);
    auto* rect = buttonObject->AddComponent<engine::UiRect>();
    rect->pivot = {1, 1};
    rect->Set({1, 1}, {0, 0}, {300, 300});
    buttonObject->AddComponent<engine::UiImage>();
    int gameClicks = 0;
    buttonObject->AddComponent<engine::Button>()->AddListener([&] { ++gameClicks; });

    // Show the house ad as the next-scene button does, once one has loaded.
    ASSERT_TRUE(PumpUntil([&] {
        session.Frame(dt);
        if (ADMOB::IsInterstitialLoaded()) ADVERTISEMENT::ShowInterstitial();
        return ADMOB::Showing() != nullptr;
    }));
    session.Frame(dt);
    ASSERT_NE(AdOverlay::me, nullptr);
    EXPECT_EQ(AdOverlay::me->Shown(), ADMOB::Showing());
    EXPECT_EQ(engine::Report::Build()["adShowing"], true);

    engine::Object* text = engine::Find("Ad Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetComponent<engine::UiText>()->text, "Our other game");
    // A picture that does not decode leaves the text alone on the screen.
    engine::Object* picture = engine::Find("Ad Picture");
    EXPECT_EQ(picture != nullptr, GetParam().validPng);

    // A press in the world while the ad is up: the game sees none.
    pointer.Press({960, 540});
    pointer.Release({960, 540});
    for (int i = 0; i < 3; ++i) session.Frame(dt);
    EXPECT_EQ(probe->presses, 0);
    EXPECT_TRUE(ADMOB::Showing());

    // "Learn more" hands the ad's link to the opener (which a test run only records) and
    // leaves the ad up.
    const auto link = LocateTapTarget(AdOverlay::kLinkButton);
    ASSERT_TRUE(link);
    pointer.Press(*link);
    pointer.Release(*link);
    for (int i = 0; i < 3; ++i) session.Frame(dt);
    EXPECT_EQ(engine::LinkOpener::Opened(), std::vector<std::string>{"https://example.org/app"});
    EXPECT_TRUE(ADMOB::Showing());

    // A press on the close button that slides off before the release closes nothing.
    const auto close = LocateTapTarget(AdOverlay::kCloseButton);
    ASSERT_TRUE(close);
    EXPECT_GT(close->x, 1920 * 0.8f);
    EXPECT_GT(close->y, 1080 * 0.7f);
    pointer.Press(*close);
    pointer.Release({960, 540});
    for (int i = 0; i < 3; ++i) session.Frame(dt);
    EXPECT_TRUE(ADMOB::Showing());

    // The tap a script makes: press and release on the close button.
    pointer.Press(*close);
    pointer.Release(*close);
    for (int i = 0; i < 3; ++i) session.Frame(dt);
    EXPECT_EQ(ADMOB::Showing(), nullptr);
    EXPECT_EQ(engine::Find(AdOverlay::kCloseButton), nullptr);
    EXPECT_EQ(engine::Report::Build()["adShowing"], false);
    EXPECT_EQ(probe->presses, 0);
    EXPECT_EQ(gameClicks, 0) << "the close tap reached the game's button under it";

    // With the ad gone the game has its input back.
    pointer.Press({960, 540});
    pointer.Release({960, 540});
    for (int i = 0; i < 3; ++i) session.Frame(dt);
    EXPECT_EQ(probe->presses, 1);
}

INSTANTIATE_TEST_SUITE_P(Pictures, AdOverlayTest,
                         ::testing::Values(PictureCase{"Png", true}, PictureCase{"Broken", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smashwick
