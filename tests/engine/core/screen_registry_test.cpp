/*
 * Checks that changing screens is a request first and a swap later: Load leaves a known name in
 * Pending, and the next Runtime::Frame destroys the objects not marked to be kept, runs the
 * registered builder and moves the name to Current. Builders reach the world through
 * Runtime::Current(), so a Runtime must be alive when they run. The name registry is static and
 * outlives a Runtime, while Current and Pending do not.
 */
#include "engine/core/screen_registry.h"

#include <gtest/gtest.h>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace {

using engine::Object;
using engine::Ref;
using engine::Runtime;
using engine::Screens;
using engine::Time;

// Shared by the whole process and not reset here, so a second test that builds Counted objects
// would have to clear it first.
int destroyedCount = 0;
struct Counted : engine::Component {
    bool awokeInBuild = false;
    void OnDestroy() override { ++destroyedCount; }
};

void BuildWorld() {
    Object* o = Runtime::Current().CreateObject("WorldView");
    o->AddComponent<Counted>();
    Runtime::Current().CreateObject("MaterialHolder", o);
}

TEST(ScreensTest, LoadReplacesAllButKeptObjectsAtTheEndOfTheFrame) {
    Runtime runtime;
    Screens::Register("Intro", [] { Runtime::Current().CreateObject("IntroView"); });
    Screens::Register("World", &BuildWorld);
    EXPECT_TRUE(Screens::Load("Intro"));
    EXPECT_EQ(Screens::Pending(), "Intro");
    EXPECT_EQ(Screens::Current(), "");
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(Screens::Current(), "Intro");
    EXPECT_EQ(Screens::Pending(), "");

    Object* stepper = runtime.CreateObject("STEPPER");
    // The flag is set on the root alone; the child below survives through its parent.
    stepper->keepAcrossScreens = true;
    Object* stepperChild = runtime.CreateObject("child", stepper);
    Ref<Object> intro(runtime.Find("IntroView"));
    ASSERT_TRUE(intro);

    EXPECT_TRUE(Screens::Load("World"));
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_FALSE(intro);
    EXPECT_EQ(Screens::Current(), "World");
    EXPECT_EQ(runtime.Find("STEPPER"), stepper);
    EXPECT_EQ(stepper->FindChild("child"), stepperChild);
    ASSERT_NE(runtime.Find("WorldView"), nullptr);
    EXPECT_NE(runtime.Find("MaterialHolder"), nullptr);

    EXPECT_TRUE(Screens::Load("World"));  // reloading destroys the old copy first
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(destroyedCount, 1);
    EXPECT_EQ(runtime.FindObjectsWithTag("").size(), 4u);  // STEPPER, child, new WorldView tree
}

TEST(ScreensTest, UnknownNameIsRefusedAndChangesNothing) {
    Runtime runtime;
    Screens::Register("Intro", [] {});
    Screens::Load("Intro");
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_FALSE(Screens::Load("Nowhere"));
    EXPECT_EQ(Screens::Pending(), "");
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(Screens::Current(), "Intro");
}

TEST(ScreensTest, NewRuntimeForgetsCurrentButKeepsRegistry) {
    {
        Runtime runtime;
        Screens::Register("Intro", [] {});
        Screens::Load("Intro");
        runtime.Frame(Time::headlessFrameTime);
        // Leaves a request pending when the Runtime dies, so Pending has something to forget as
        // well as Current.
        Screens::Load("Intro");
    }
    EXPECT_EQ(Screens::Current(), "");
    EXPECT_EQ(Screens::Pending(), "");
    EXPECT_TRUE(Screens::IsRegistered("Intro"));
}

}  // namespace
