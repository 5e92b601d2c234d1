// The online fields of the run report, read the way an outside check reads them: through
// engine::Report::Build after the services ran against a live server.
#include "online/online_report.h"

#include <gtest/gtest.h>

#include "engine/platform/run_report.h"
#include "online/leaderboard.h"
#include "services_test_support.h"

namespace {

using nlohmann::json;
using online_test::PumpUntil;

class OnlineReportTest : public online_test::ServicesTest {
  protected:
    static json Field(const char* name) {
        const json report = engine::Report::Build();
        EXPECT_TRUE(report.contains(name)) << name;
        return report.value(name, json());
    }
};

// The events reach the report in the order they were posted, the ad policy's own events
// included, and the server receives the same order.
TEST_F(OnlineReportTest, AnalyticsEventsKeepTheirOrder) {
    ANALYTICS::PostEvent("Dropped Before Start", cloud::Variant("x"));
    StartServicesSettled();
    EXPECT_EQ(Field("analyticsEvents"), json::array());
    const std::string userID = USER::userID();
    ANALYTICS::PostEvent("Next Scene", cloud::Variant(userID));
    ADVERTISEMENT::ShowInterstitial();  // allowed, nothing loaded: the request alone
    ANALYTICS::PostEvent("Reload Scene", cloud::Variant(userID));
    ANALYTICS::PostEvent("Next Scene", cloud::Variant(userID));

    const json expected = {"Next Scene", "RequestInterstitial", "Reload Scene", "Next Scene"};
    EXPECT_EQ(Field("analyticsEvents"), expected);
    json arrived = json::array();
    for (const json& event : Events(""))
        if (event.value("userId", "") == userID && event.contains("name"))
            arrived.push_back(event["name"]);
    EXPECT_EQ(arrived, expected);
}

TEST_F(OnlineReportTest, ProfileClockAndUploadsAfterThreeSeconds) {
    StartServicesSettled();
    EXPECT_EQ(Field("rankMethod"), nullptr);
    EXPECT_EQ(Field("secondsPassed"), 0);
    RunSeconds(3.05);
    EXPECT_EQ(Field("userID"), USER::userID());
    EXPECT_EQ(Field("userID").get<std::string>().size(), 36u);
    EXPECT_EQ(Field("sessions"), 1);
    EXPECT_EQ(Field("secondsPassed"), 3);
    EXPECT_EQ(Field("secondsPlayed"), 3);
    EXPECT_EQ(Field("uploadInterval"), 30.0);
    // With the interval at 30 the first step uploads at once, and only that one.
    EXPECT_EQ(Field("statisticsUploads"), 1);
    EXPECT_EQ(Field("interstitialAllowed"), true);
    EXPECT_EQ(Field("adShowing"), false);
    EXPECT_EQ(Field("interstitialsWatched"), 0);
}

struct RankCase {
    const char* name;
    bool forceSection;
    const char* method;
};
void PrintTo(const RankCase& c, std::ostream* out) {
    *out << c.name;
}
class RankMethodTest : public OnlineReportTest, public ::testing::WithParamInterface<RankCase> {};

TEST_P(RankMethodTest, NamesHowTheRankWasAnswered) {
    StartServicesSettled();
    LEADERBOARD::ForceSectionMethod(GetParam().forceSection);
    LEADERBOARD::Submit("Destruction", USER::userID(), 512.5);
    LEADERBOARD::GetRankAsync("Destruction", USER::userID());
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    EXPECT_EQ(LEADERBOARD::ranks()->at("Destruction"), 1);
    EXPECT_EQ(Field("rankMethod"), GetParam().method);
}

INSTANTIATE_TEST_SUITE_P(Methods, RankMethodTest,
                         ::testing::Values(RankCase{"Extension", false, "count"},
                                           RankCase{"Section", true, "section"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write started just before the quit still lands: the quit gives it its moment before the
// databases go offline, and the report then counts nothing left on its way.
TEST_F(OnlineReportTest, WritesStartedBeforeQuitLandAndNoneIsPending) {
    StartServicesSettled();
    ASSERT_TRUE(WritesLanded());
    LEADERBOARD::Submit("Destruction", "last-player", 77.0);
    SERVER::Increment(App("rest", "Users/ActiveUsers"), false);
    STEPPER::Quit();
    EXPECT_EQ(Field("pendingWrites"), 0);
    EXPECT_EQ(Get(Direct("game").Root().Child("LEADERBOARD/Destruction/last-player")),
              cloud::Variant(77.0));
}

}  // namespace
