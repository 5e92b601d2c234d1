// ANALYTICS: the record uploads on the one-second clock, the census and the events.
#include "online/analytics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "engine/core/screen_registry.h"
#include "engine/platform/data_directory.h"
#include "services_test_support.h"
#include "world/features.h"

namespace {

using online_test::PumpUntil;

class AnalyticsTest : public online_test::ServicesTest {};

struct IntervalCase {
    const char* name;
    std::optional<int> feature;  // "AnalyticsInterval"; none: no such feature
    std::set<std::int64_t> uploadSteps;
};
void PrintTo(const IntervalCase& c, std::ostream* out) {
    *out << c.name;
}

class AnalyticsIntervalTest : public AnalyticsTest,
                              public ::testing::WithParamInterface<IntervalCase> {};

// The record's secondsPlayed names the step that wrote it: the profile counts the second
// before the upload step of the same second runs.
TEST_P(AnalyticsIntervalTest, WritesTheRecordAtTheIntervalsSteps) {
    const IntervalCase& c = GetParam();
    if (c.feature) {
        Put(App("tobrack", "Settings/Features/AnalyticsInterval"),
            cloud::Variant::Map{{"Value", *c.feature}});
    }
    StartServicesSettled();
    ASSERT_TRUE(PumpUntil([] { return FeatureRegistry::HasFeatures(); }));
    const std::string userID = USER::userID();

    std::set<std::int64_t> written;
    cloud::Variant heard;
    const cloud::Reference record = App("rest", ANALYTICS::UserStatisticsPath(userID));
    record.AddValueListener([&](const cloud::Snapshot& s) {
        heard = s.Child("secondsPlayed").Value();
        if (heard.IsInt()) written.insert(heard.AsInt());
    });
    // A second at a time, each second's record heard before the game goes on: the frames run
    // far faster than the listener's stream, which would otherwise only see the latest record.
    for (int second = 1; second <= 20; ++second) {
        RunSeconds(1);
        ASSERT_TRUE(WritesLanded());
        const cloud::Variant stored = Get(record.Child("secondsPlayed"));
        ASSERT_TRUE(PumpUntil([&] { return heard == stored; })) << "second " << second;
    }
    RunSeconds(0.5);
    ASSERT_TRUE(WritesLanded());
    const std::int64_t last = *c.uploadSteps.rbegin();
    ASSERT_TRUE(PumpUntil([&] { return written.count(last) == 1; }));
    EXPECT_EQ(written, c.uploadSteps);
    EXPECT_EQ(Get(App("tobrack", ANALYTICS::UserStatisticsPath(userID)).Child("secondsPlayed")),
              cloud::Variant(last));
    EXPECT_EQ(USER::secondsPlayed(), 20);
}

INSTANTIATE_TEST_SUITE_P(Intervals, AnalyticsIntervalTest,
                         ::testing::Values(IntervalCase{"Five", 5, {1, 6, 11, 16}},
                                           IntervalCase{"None", std::nullopt, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyticsTest, ADatabaseIntervalLastsOneStep) {
    StartServicesSettled();
    ASSERT_TRUE(PumpUntil([] { return FeatureRegistry::HasFeatures(); }));
    RunSeconds(1.0);
    EXPECT_EQ(ANALYTICS::uploadInterval, 30);

    // A text in the invariant format is read as a number too.
    Put(App("rest", "Settings/Analytics/UploadInterval"), "2.5");
    ASSERT_TRUE(PumpUntil([] { return ANALYTICS::uploadInterval == 2.5f; }));
    RunSeconds(1.0);
    EXPECT_EQ(ANALYTICS::uploadInterval, 30);

    // Not a number: the interval stays as it is.
    Put(App("rest", "Settings/Analytics/UploadInterval"), "soon");
    Put(App("tobrack", "Settings/Analytics/UploadInterval"), 60);
    ASSERT_TRUE(PumpUntil([] { return ANALYTICS::uploadInterval == 60; }));
    online_test::PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(ANALYTICS::uploadInterval, 60);
}

TEST_F(AnalyticsTest, EachCensusRequestIsAnsweredOnceInBothDatabases) {
    StartServicesSettled();
    const std::string userID = USER::userID();
    const cloud::Reference restCount = App("rest", "Users/ActiveUsers");
    const cloud::Reference tobrackCount = App("tobrack", "Users/ActiveUsers");
    // Both listeners answer when they attach.
    ASSERT_TRUE(PumpUntil([&] { return Get(restCount) == cloud::Variant(2); }));

    const cloud::Reference request = App("tobrack", "Users/GetActiveUsers");
    for (int n = 1; n <= 3; ++n) {
        Put(request, n);
        ASSERT_TRUE(PumpUntil([&] { return Get(tobrackCount) == cloud::Variant(2 + n); }));
    }
    // The same value again is no change: no answer.
    Put(request, 3);
    Put(App("rest", "Users/Unrelated"), "x");
    ASSERT_TRUE(WritesLanded());
    online_test::PumpFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(WritesLanded());
    EXPECT_EQ(Get(restCount), cloud::Variant(5));
    EXPECT_EQ(Get(tobrackCount), cloud::Variant(5));
    EXPECT_EQ(Get(App("rest", "Users/LastUser")), cloud::Variant(userID));
    EXPECT_EQ(Get(App("tobrack", "Users/LastUser")), cloud::Variant(userID));

    // After Finish a request goes unanswered.
    ANALYTICS::Finish();
    Put(request, 4);
    online_test::PumpFor(std::chrono::milliseconds(200));
    ASSERT_TRUE(WritesLanded());
    EXPECT_EQ(Get(tobrackCount), cloud::Variant(5));
    EXPECT_EQ(STEPPER::SecondPassed.CountOf(&ANALYTICS::Upload), 0u);
    EXPECT_EQ(STEPPER::SecondPassed.CountOf(&USER::IncrementSecondsPlayed), 1u);
}

TEST_F(AnalyticsTest, NothingIsUploadedWithoutAPlayerId) {
    StartServicesSettled();
    USER::userID("");
    const float before = ANALYTICS::timeSinceLastUpload;
    RunSeconds(3.0);
    EXPECT_EQ(ANALYTICS::timeSinceLastUpload, before);
}

TEST_F(AnalyticsTest, StartReportsTheProfileAndEventsCarryThePlayerId) {
    ANALYTICS::PostEvent("Next Scene", "before the start");  // not sent: no start yet
    StartServicesSettled();
    const std::string userID = USER::userID();
    EXPECT_EQ(USER::sessions(), 1);
    ANALYTICS::PostEvent("Next Scene", userID);

    const nlohmann::json next = Events("Next Scene");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["userId"], userID);
    EXPECT_EQ(next[0]["params"], nlohmann::json({{userID, userID}}));
    const nlohmann::json all = Events("");
    bool sessionsReported = false;
    for (const auto& e : all) {
        if (e.contains("userProperties") && e["userProperties"].contains("sessions")) {
            EXPECT_EQ(e["userProperties"]["sessions"], "0");
            sessionsReported = true;
        }
    }
    EXPECT_TRUE(sessionsReported);
}

// The screen an event names is the one shown when it was posted, not the one of the start.
TEST_F(AnalyticsTest, EventsNameTheScreenTheyCameFrom) {
    StartServicesSettled();
    engine::Screens::Register("AnalyticsTestScreen", [] {});
    ASSERT_TRUE(engine::Screens::Load("AnalyticsTestScreen"));
    RunSeconds(0.1);
    ANALYTICS::PostEvent("Enter SceneEditor", USER::userID());
    ANALYTICS::LogEvent("RequestInterstitial");
    for (const char* name : {"Enter SceneEditor", "RequestInterstitial"}) {
        const nlohmann::json events = Events(name);
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0]["screen"], "AnalyticsTestScreen") << name;
    }
}

struct LeftOverCase {
    const char* name;
    std::vector<std::string> events;  // posted after the server went away
};
void PrintTo(const LeftOverCase& c, std::ostream* out) {
    *out << c.name;
}

class AnalyticsLeftOverTest : public AnalyticsTest,
                              public ::testing::WithParamInterface<LeftOverCase> {};

// Events the server could not take before the quit wait in the data folder for the next start;
// with none left over nothing is kept and nothing is reported missing.
TEST_P(AnalyticsLeftOverTest, KeepsTheEventsLeftAtTheQuit) {
    const LeftOverCase& c = GetParam();
    StartServicesSettled();
    server->Stop();
    server.reset();
    for (const std::string& e : c.events) ANALYTICS::PostEvent(e, USER::userID());
    testing::internal::CaptureStderr();
    ANALYTICS::Finish(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    const std::string log = testing::internal::GetCapturedStderr();

    const auto file = engine::DataDirectory::Path() / ANALYTICS::kKeepFileName;
    std::vector<std::string> kept;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        kept.push_back(nlohmann::json::parse(line).value("name", ""));
    EXPECT_EQ(kept, c.events);
    EXPECT_EQ(log.find(" 0 events"), std::string::npos) << log;
    EXPECT_EQ(log.find("lost"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(LeftOver, AnalyticsLeftOverTest,
                         ::testing::Values(LeftOverCase{"None", {}},
                                           LeftOverCase{"Two", {"Next Scene", "Reload Scene"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
