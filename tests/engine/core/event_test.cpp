/*
 * Checks how an event keeps its handlers and calls them. The handlers append their names to one
 * global list, so a test can compare both who was called and in what order with a single vector.
 * The fixture clears that list before each test and gives it a fresh event. The later tests cover
 * handlers that change the event during a raise, arguments, and a handler whose component has been
 * destroyed.
 */
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace {

std::vector<std::string> calls;

void A() {
    calls.push_back("A");
}
void B() {
    calls.push_back("B");
}
void C() {
    calls.push_back("C");
}

// The name in each entry tells two objects with the same method apart.
struct Listener {
    std::string name;
    void Hit() { calls.push_back(name + ".Hit"); }
    void Other() { calls.push_back(name + ".Other"); }
};

class EventTest : public ::testing::Test {
  protected:
    void SetUp() override { calls.clear(); }
    engine::Event<> event;
};

TEST_F(EventTest, CallsInSubscriptionOrderIncludingDuplicates) {
    event.Subscribe(&A);
    event.Subscribe(&B);
    event.Subscribe(&A);
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(event.CountOf(&A), 2u);
}

TEST_F(EventTest, UnsubscribeRemovesTheLastEqualEntry) {
    event.Subscribe(&A);
    event.Subscribe(&B);
    event.Subscribe(&A);
    event.Subscribe(&C);
    // Of A, B, A, C the second A goes, giving A, B, C; removing the first would give B, A, C.
    event.Unsubscribe(&A);
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B", "C"}));

    calls.clear();
    event.Unsubscribe(&A);
    event.Unsubscribe(&A);  // nothing left to remove: no change
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "C"}));
}

TEST_F(EventTest, EmptyRaiseDoesNothing) {
    event.Raise();
    event.Unsubscribe(&A);
    EXPECT_TRUE(event.Empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventTest, MemberHandlersCompareObjectAndMethod) {
    Listener x{"x"}, y{"y"};
    event.Subscribe(&x, &Listener::Hit);
    event.Subscribe(&y, &Listener::Hit);
    event.Subscribe(&x, &Listener::Other);
    event.Unsubscribe(&y, &Listener::Other);  // same method as none, same object as one
    EXPECT_EQ(event.Count(), 3u);
    event.Unsubscribe(&x, &Listener::Hit);
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"y.Hit", "x.Other"}));
}

// Handlers that change the list while it is raised: the raise in progress still calls the
// whole snapshot, the change shows from the next raise on.
engine::Event<>* raised = nullptr;
// Handlers of this event take no arguments, so these reach it through the global pointer, which
// must be set before the raise.
void RemovesItself() {
    calls.push_back("self");
    raised->Unsubscribe(&RemovesItself);
}
void AddsC() {
    calls.push_back("addsC");
    raised->Subscribe(&C);
}
void RemovesB() {
    calls.push_back("removesB");
    raised->Unsubscribe(&B);
}

TEST_F(EventTest, RaiseRunsOverASnapshot) {
    raised = &event;
    event.Subscribe(&RemovesItself);
    event.Subscribe(&AddsC);
    event.Subscribe(&RemovesB);
    event.Subscribe(&B);
    event.Raise();
    // B still runs although it was removed just before its turn, and C, added meanwhile, doesn't.
    // The list left behind is AddsC, RemovesB, C.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "addsC", "removesB", "B"}));

    calls.clear();
    event.Raise();
    // This raise subscribes C a second time, but its snapshot holds the first one alone; RemovesB
    // finds nothing to remove.
    EXPECT_EQ(calls, (std::vector<std::string>{"addsC", "removesB", "C"}));
    raised = nullptr;
}

TEST_F(EventTest, ArgumentsReachEveryHandler) {
    engine::Event<float> withArg;
    // Lambdas can become plain function pointers only without captures, so the sum is static; it
    // is zeroed separately because a static's initializer runs once, even if the test is repeated.
    static float sum;
    sum = 0;
    withArg.Subscribe(+[](float f) { sum += f; });
    withArg.Subscribe(+[](float f) { sum += 2 * f; });
    withArg.Raise(1.5f);
    EXPECT_FLOAT_EQ(sum, 4.5f);
}

struct Catcher : engine::Component {
    void OnEvent() { calls.push_back("catcher"); }
};

// Nobody unsubscribes the catcher. The first raise logs catcher and A, as the object is still
// alive; after the frame the second logs A alone, so the leftover entry must not be called.
TEST_F(EventTest, DestroyedComponentHandlerIsSkipped) {
    engine::Runtime runtime;
    engine::Object* o = runtime.CreateObject("holder");
    auto* catcher = o->AddComponent<Catcher>();
    event.Subscribe(catcher, &Catcher::OnEvent);
    event.Subscribe(&A);
    runtime.Destroy(o);
    event.Raise();  // destruction waits for the end of the frame
    runtime.Frame(engine::Time::headlessFrameTime);
    event.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"catcher", "A", "A"}));
}

}  // namespace
