// ADVERTISEMENT over ADMOB: the interstitial switch, the fill-rate counters, the profile's
// count of watched ads, the events, and the input a shown ad takes.
#include "online/advertisement.h"

#include <gtest/gtest.h>

#include "cloud/storage.h"
#include "engine/platform/png.h"
#include "online/consent.h"
#include "services_test_support.h"

namespace {

using online_test::PumpUntil;

// Ends in a slash because Counter() appends the counter's name directly.
constexpr const char* kFillRate = "Settings/Advertisement/Admob/FillRate/";

class AdvertisementTest : public online_test::ServicesTest {
  protected:
    // One house ad on the server, so every interstitial request is filled.
    void OfferHouseAd() {
        auto png = engine::EncodePng(engine::Image(4, 3));
        ASSERT_TRUE(png);
        const auto picture = folder / "promo.png";
        online_test::WriteFile(picture, std::string(png.Value().begin(), png.Value().end()));
        auto storage = cloud::Storage::FromUrl(server->Origin() + "/v0/b/smashwick");
        ASSERT_TRUE(storage);
        // The callback writes to this local by reference, so the function has to wait for it
        // before returning. It is atomic because the callback may come from another thread.
        std::atomic<bool> done{false};
        storage.Value()
            .Root()
            .Child("ads/promo.png")
            .PutFileAsync(picture, "image/png", {}, nullptr, [&](const cloud::StorageResult& r) {
                EXPECT_TRUE(r.ok) << r.error;
                done = true;
            });
        ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
        // Written only after the upload is done, so the list never names a picture that the
        // storage does not have yet.
        online_test::WriteFile(folder / "server" / "ads.json",
                               R"([{"image": "ads/promo.png", "text": "Our other game",)"
                               R"( "link": "https://example.org/app"}])");
    }
    // ns selects the database; the tests expect the same counts in "rest" and "tobrack".
    cloud::Variant Counter(const std::string& ns, const char* name) {
        return Get(App(ns, std::string(kFillRate) + name));
    }
    // Waits until the interstitial asked for by the switch's first delivery has settled.
    void SettleInterstitial(std::shared_ptr<cloud::Ad> beforeListener) {
        // The switch's first delivery replaces the ad object, so a changed pointer shows that it
        // has arrived. Only then is it worth watching the state, and FAILED ends the wait as well,
        // which is the normal outcome when no ad is offered.
        ASSERT_TRUE(PumpUntil([&] { return ADMOB::interstitial != beforeListener; }));
        ASSERT_TRUE(PumpUntil([] {
            const cloud::AdState s = ADMOB::interstitial->State();
            return s == cloud::AdState::LOADED || s == cloud::AdState::FAILED;
        }));
    }
};

struct InterstitialCase {
    const char* name;
    // Either a boolean or a text, since the database can hold both.
    cloud::Variant allowedSetting;  // "InterstitialAllowed" in the rest database
    bool adOffered;
    // For "yes" this is true only because the switch starts out allowed: a text that is not a
    // boolean leaves it as it was.
    bool allowed;  // the switch after the setting arrived
};
// GoogleTest finds this by the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const InterstitialCase& c, std::ostream* out) {
    *out << c.name;
}

class InterstitialTableTest : public AdvertisementTest,
                              public ::testing::WithParamInterface<InterstitialCase> {};

TEST_P(InterstitialTableTest, CountsAndShowsAsTheSwitchAndTheFillSay) {
    const InterstitialCase& c = GetParam();
    // The ad and both settings must be on the server before the services start, because the first
    // interstitial is requested during the start.
    if (c.adOffered) OfferHouseAd();
    Put(App("rest", "Settings/Advertisement/InterstitialAllowed"), c.allowedSetting);
    Put(App("rest", "Settings/Advertisement/DisplayRate"), 0);
    StartServices();
    SettleInterstitial(ADMOB::interstitial);
    // The rate arrives through a listener, in its own time, so the test waits for it before it
    // shows anything.
    ASSERT_TRUE(PumpUntil([] { return ADVERTISEMENT::displayRate == 0; }));
    EXPECT_EQ(ADVERTISEMENT::interstitialAllowed, c.allowed);
    EXPECT_EQ(ADMOB::IsInterstitialLoaded(), c.adOffered);
    const std::string userID = USER::userID();
    // ShowInterstitial can put a new ad into ADMOB::interstitial, so the one that was ready is
    // remembered for the comparisons below.
    const auto offered = ADMOB::interstitial;

    ADVERTISEMENT::ShowInterstitial();
    ASSERT_TRUE(WritesLanded());

    // An allowed attempt counts as requested even without an ad, but as received only with one:
    // TrueNotLoaded gives 1 and 0, FalseLoaded gives 0 and 0.
    const int requested = c.allowed ? 1 : 0;
    const int received = c.allowed && c.adOffered ? 1 : 0;
    EXPECT_EQ(Counter("rest", "Requested"), cloud::Variant(requested));
    EXPECT_EQ(Counter("tobrack", "Requested"), cloud::Variant(requested));
    EXPECT_EQ(Counter("rest", "Received"), cloud::Variant(received));
    EXPECT_EQ(Counter("tobrack", "Received"), cloud::Variant(received));
    EXPECT_EQ(USER::interstitialsWatched(), received);
    EXPECT_EQ(Events("RequestInterstitial").size(), static_cast<std::size_t>(requested));
    const nlohmann::json shown = Events("ShowInterstitial");
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(received));
    if (received) {
        EXPECT_EQ(shown[0]["params"], nlohmann::json({{"userID", userID}}));
        EXPECT_EQ(ADMOB::Showing(), offered);
    } else {
        EXPECT_EQ(ADMOB::Showing(), nullptr);
    }
    // An allowed attempt asks for the next interstitial at once.
    EXPECT_EQ(ADMOB::interstitial != offered, c.allowed);
}

// The case names become parts of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Switch, InterstitialTableTest,
                         ::testing::Values(InterstitialCase{"TrueLoaded", true, true, true},
                                           InterstitialCase{"TrueNotLoaded", true, false, true},
                                           InterstitialCase{"FalseLoaded", false, true, false},
                                           InterstitialCase{"FalseNotLoaded", false, false, false},
                                           InterstitialCase{"YesLoaded", "yes", true, true},
                                           InterstitialCase{"YesNotLoaded", "yes", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdvertisementTest, TheSwitchFollowsTheDatabaseAndYesKeepsIt) {
    StartServices();
    const cloud::Reference setting = App("rest", "Settings/Advertisement/InterstitialAllowed");
    // Starts from false, so that keeping the value can be told apart from setting it to true.
    Put(setting, false);
    ASSERT_TRUE(PumpUntil([] { return !ADVERTISEMENT::interstitialAllowed; }));
    const auto before = ADMOB::interstitial;
    Put(setting, "yes");
    // Each delivery asks for a new interstitial, even when the value is not understood. The
    // changed pointer therefore proves that "yes" has arrived, and that the switch below stayed
    // off in spite of it.
    ASSERT_TRUE(PumpUntil([&] { return ADMOB::interstitial != before; }));
    EXPECT_FALSE(ADVERTISEMENT::interstitialAllowed);
    // Unlike "yes", this text is read as a boolean.
    Put(setting, "True");
    ASSERT_TRUE(PumpUntil([] { return ADVERTISEMENT::interstitialAllowed; }));
}

TEST_F(AdvertisementTest, NothingIsCountedBeforeTheStart) {
    // Both calls come before the services exist, so they must have no effect, not even a late one:
    // the counters are read after the start and still have to be 0.
    ADVERTISEMENT::ShowInterstitial();
    ADVERTISEMENT::ShowRewardedVideo("coins");
    StartServices();
    ASSERT_TRUE(WritesLanded());
    EXPECT_EQ(Counter("rest", "Requested"), cloud::Variant(0));
    EXPECT_EQ(Counter("tobrack", "Requested"), cloud::Variant(0));
}

TEST_F(AdvertisementTest, AShownAdTakesTheInputUntilItsCloseButton) {
    OfferHouseAd();
    StartServices();
    SettleInterstitial(ADMOB::interstitial);
    ADMOB::InputGuard guard;
    // The guard works as a system of the runtime, so it takes effect within Frame() and not when
    // the input is set.
    runtime.AddSystem(&guard);

    engine::Input::State pressed;
    pressed.pointerDown = pressed.pointerHeld = true;
    pressed.pointerPosition = {100, 200};
    engine::Input::SetState(pressed);
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(engine::Input::GetPointerDown());  // no ad: the game has the press

    ADVERTISEMENT::ShowInterstitial();
    ASSERT_NE(ADMOB::Showing(), nullptr);
    // pointerHeld stays true: the press that began in the game goes on while the ad opens.
    pressed.pointerDown = false;
    engine::Input::SetState(pressed);
    runtime.Frame(1.0 / 60);
    EXPECT_FALSE(engine::Input::GetPointer());
    EXPECT_TRUE(engine::Input::GetPointerUp());  // the game's press ends behind the ad
    // The real press goes to the ad through adInput, while the game sees it released.
    EXPECT_TRUE(ADMOB::adInput.pointerHeld);

    ADMOB::CloseShowing();
    EXPECT_EQ(ADMOB::Showing(), nullptr);
    // Set once more, because the guard changed the engine's input during the frame before.
    engine::Input::SetState(pressed);
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(engine::Input::GetPointer());
    EXPECT_FALSE(ADMOB::adInput.pointerHeld);
    // The guard is a local of this test while the runtime belongs to the fixture and lives longer,
    // so it has to be taken out before the test returns.
    runtime.RemoveSystem(&guard);
}

}  // namespace

namespace {

// Without databases (their start failed) every service still starts, and each use of a
// missing root is a failed operation that goes to the log.
class NoDatabaseTest : public online_test::ServicesTest {
  protected:
    // This override yields no valid database, which the test confirms before it goes on.
    void ChooseServer() override { Endpoints::SetServerOverride("nowhere"); }
};

TEST_F(NoDatabaseTest, EveryServiceStillStarts) {
    StartServices();
    EXPECT_FALSE(SERVER::restDatabase.Valid());
    EXPECT_TRUE(ANALYTICS::initDone());
    EXPECT_TRUE(ADMOB::initDone());
    EXPECT_TRUE(ADVERTISEMENT::initDone());

    // Three one-second steps run against the missing roots, and the play time still has to be
    // counted.
    RunSeconds(3);
    ADVERTISEMENT::ShowInterstitial();
    // Called directly, since without a database no listener would ever deliver a census request.
    ANALYTICS::OnGetActiveUsers(cloud::Snapshot());
    // Gives work still under way time to finish, so that trouble in it shows up within this test.
    online_test::PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(USER::secondsPlayed(), 3);
    EXPECT_EQ(ADMOB::Showing(), nullptr);
}

}  // namespace
