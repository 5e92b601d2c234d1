// STEPPER: the one-second clock and the once-per-process start-up.
#include "online/stepper.h"

#include <gtest/gtest.h>

#include <clocale>

#include "cloud/main_thread.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/settings.h"
#include "online/analytics.h"
#include "online/consent.h"
#include "online/endpoints.h"
#include "online/server.h"
#include "online/user.h"
#include "online_test_support.h"
#include "world/features.h"

namespace {

int raised = 0;
void CountSecond() {
    ++raised;
}

class StepperTest : public online_test::OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        Endpoints::SetServerOverride(server->Origin());
        runtime.AddSystem(&mainThread);
        // The player of these tests accepted the privacy policy, so the services start.
        PrivacyConsent::Store();
    }
    void TearDown() override {
        STEPPER::Quit();
        runtime.RemoveSystem(&mainThread);
        OnlineTest::TearDown();
    }
    void RunSeconds(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) runtime.Frame(1.0 / 60);
    }

    engine::Runtime runtime;
    cloud::MainThreadSystem mainThread;
};

TEST_F(StepperTest, RaisesOncePerSecondAndASecondStepperStaysIdle) {
    STEPPER::SecondPassed.Subscribe(&CountSecond);
    engine::Object* first = runtime.CreateObject("Stepper");
    first->AddComponent<STEPPER>();
    runtime.Frame(1.0 / 60);  // the start-up
    RunSeconds(2.5);
    EXPECT_TRUE(STEPPER::initDone());
    EXPECT_TRUE(first->keepAcrossScreens);
    EXPECT_TRUE(SERVER::initDone);
    EXPECT_EQ(raised, 2);

    // The first screen loaded again brings a second STEPPER: still one clock.
    engine::Object* second = runtime.CreateObject("Stepper");
    second->AddComponent<STEPPER>();
    RunSeconds(2.5);
    EXPECT_FALSE(second->keepAcrossScreens);
    EXPECT_EQ(raised, 5);
}

TEST_F(StepperTest, TheClockRunsOnWithoutSubscribersAndDoesNotDrift) {
    runtime.CreateObject("Stepper")->AddComponent<STEPPER>();
    RunSeconds(3.2);
    STEPPER::SecondPassed.Subscribe(&CountSecond);
    // Frames of 1/13 s never land on a whole second; each raise still belongs to its second.
    for (int i = 0; i < 13 * 100; ++i) runtime.Frame(1.0 / 13);
    EXPECT_EQ(raised, 100);
}

TEST_F(StepperTest, StartUpFixesTheNumberFormatAndQuitTakesTheDatabaseOffline) {
    runtime.CreateObject("Stepper")->AddComponent<STEPPER>();
    runtime.Frame(1.0 / 60);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    ASSERT_TRUE(online_test::PumpUntil([] { return FeatureRegistry::HasFeatures(); }));

    STEPPER::Quit();
    std::atomic<int> failed{0};
    SERVER::rootDatabase.GetValueAsync([&](const cloud::Completion& c) { failed = c.ok ? 2 : 1; });
    ASSERT_TRUE(online_test::PumpUntil([&] { return failed.load() != 0; }));
    EXPECT_EQ(failed.load(), 1);
    STEPPER::Quit();  // a second quit does nothing
}

// Before the privacy policy is accepted the clock runs but no service starts, so nothing about
// the player is sent; the frame after the acceptance is stored they start in their order.
TEST_F(StepperTest, TheServicesWaitForTheConsent) {
    engine::Settings::Instance().Delete(PrivacyConsent::key);
    engine::Object* stepper = runtime.CreateObject("Stepper");
    stepper->AddComponent<STEPPER>();
    RunSeconds(2.1);
    EXPECT_TRUE(STEPPER::initDone());
    EXPECT_TRUE(stepper->keepAcrossScreens);
    EXPECT_EQ(STEPPER::secondsPassed(), 2);
    EXPECT_FALSE(STEPPER::servicesStarted());
    EXPECT_FALSE(SERVER::initDone);
    EXPECT_FALSE(ANALYTICS::initDone());
    EXPECT_EQ(USER::userID(), "");

    PrivacyConsent::Store();
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(STEPPER::servicesStarted());
    EXPECT_TRUE(SERVER::initDone);
    EXPECT_TRUE(ANALYTICS::initDone());
    EXPECT_EQ(USER::userID().size(), 36u);
}

}  // namespace
