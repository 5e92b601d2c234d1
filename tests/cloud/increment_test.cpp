// Counters added to by the server against the in-process server.
#include "cloud/increment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "test_support.h"

namespace cloud {
namespace {

using testing_support::AwaitDb;

// Passes requests on and keeps what each asked for, so a test sees how many went out.
class RecordingTransport : public Transport {
  public:
    std::shared_ptr<Transport> inner = DefaultTransport();

    // The request is noted before it is passed on, so by the time its answer arrives it is already
    // in the record. The order matters for another reason: the request is moved from in the last
    // line.
    void Send(HttpRequest request, std::function<void(HttpResponse)> done) override {
        {
            // The lock ends with this block, so it isn't held during the inner Send. Threads can
            // send side by side, and a callback may call Sent without blocking on the mutex.
            std::lock_guard lock(mutex_);
            sent_.push_back(request.method + " " + request.body);
        }
        inner->Send(std::move(request), std::move(done));
    }
    // Streams are passed through without a record, so Sent counts only what went through Send.
    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override {
        return inner->Open(std::move(request), std::move(callbacks));
    }
    // The list is returned as a copy made under the lock, so a test can look through it while
    // other threads go on sending.
    std::vector<std::string> Sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> sent_;
};

class IncrementTest : public testing_support::ServerTest {
  protected:
    // The database gets the fixture's transport, so the requests of Write and Read are recorded
    // too. Tests call Clear after their setup for that reason.
    Database Counted() {
        DatabaseOptions o;
        o.transport = transport;
        return Connect("game", o);
    }
    void Write(const Reference& r, const Variant& v) {
        auto c = AwaitDb([&](CompletionCallback done) { r.SetValueAsync(v, done); });
        ASSERT_TRUE(c.ok) << c.error;
    }
    Variant Read(const Reference& r) {
        auto c = AwaitDb([&](CompletionCallback done) { r.GetValueAsync(done); });
        EXPECT_TRUE(c.ok) << c.error;
        return c.snapshot.Value();
    }

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

TEST_F(IncrementTest, OneRequestAddsAndTheAnswerCarriesTheStoredValue) {
    struct Case {
        const char* child;
        Variant stored;  // none: the node is absent
        std::int64_t by;
        Variant after;
    };
    // Where no number is stored the server stores the addition itself; keeping such nodes
    // unchanged is the rules' work, not the client's.
    const Case cases[] = {
        {"Likes", 41, 1, 42},   {"Debt", 10, -3, 7},          {"Rate", 2.5, 1, 3.5},
        {"Text", "many", 1, 1}, {"Missing", Variant(), 5, 5},
    };
    Reference counters = Counted().Root().Child("Scenes/x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        if (!c.stored.IsNone()) Write(counters.Child(c.child), c.stored);
        // The setup write above is recorded as well; clearing here leaves just the increment for
        // the comparison below.
        transport->Clear();
        auto r =
            AwaitDb([&](CompletionCallback d) { IncrementBy(counters.Child(c.child), c.by, d); });
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.snapshot.Key(), c.child);
        EXPECT_EQ(r.snapshot.Value(), c.after);
        // Exactly one entry shows that the client neither read the value first nor sent the
        // addition twice. For Debt the entry is PUT {".sv":{"increment":-3}}, which takes the
        // stored 10 to 7.
        EXPECT_EQ(transport->Sent(), (std::vector<std::string>{"PUT {\".sv\":{\"increment\":" +
                                                               std::to_string(c.by) + "}}"}));
        // A separate read confirms that the value in the answer is the one the server stored.
        EXPECT_EQ(Read(counters.Child(c.child)), c.after);
    }
}

TEST_F(IncrementTest, WhatTheRulesRefuseFailsAndChangesNothing) {
    struct Case {
        const char* child;
        Variant stored;
        std::int64_t by;
        bool ok;
        Variant after;
    };
    // Likes goes from 3 to 4 and is allowed. Jump would go from 3 to 5, not the 4 the rule asks
    // for. Text and Missing fail on data.isNumber(), even though the addition itself would give a
    // number.
    const Case cases[] = {
        {"Likes", 3, 1, true, 4},
        {"Jump", 3, 2, false, 3},
        {"Text", "many", 1, false, "many"},
        {"Missing", Variant(), 1, false, Variant()},
    };
    // The starting values are written before the rule is in place, since it would refuse them: on
    // an absent node data.isNumber() is false.
    Reference counters = Counted().Root().Child("Scenes/x");
    for (const Case& c : cases)
        if (!c.stored.IsNone()) Write(counters.Child(c.child), c.stored);
    // The same rule as the game's shared counters: only a number, only raised by one.
    server.reset();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before StartServer runs.
    std::ofstream(folder / "server" / "rules" / "game.json") << R"({"rules": {".read": true,
        "Scenes": {"$scene": {"$counter": {
            ".write": "data.isNumber() && newData.isNumber() && newData.val() == data.val() + 1"
        }}}}})";
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        auto r =
            AwaitDb([&](CompletionCallback d) { IncrementBy(counters.Child(c.child), c.by, d); });
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            EXPECT_NE(r.error.find("401"), std::string::npos) << r.error;
        }
        // Reading stays open under the rule, so the stored value can be checked after a refusal
        // too: Jump still holds 3 and Missing is still absent.
        EXPECT_EQ(Read(counters.Child(c.child)), c.after);
    }
}

// Sixteen players counting on one counter at once: every addition counts, none is retried.
TEST_F(IncrementTest, SixteenThreadsCountExactlyWithOneRequestEach) {
    constexpr int kThreads = 16, kEach = 50;
    Reference counter = Counted().Root().Child("Counters/contended");
    Write(counter, 0);
    // Without this the write of 0 would be counted with the increments.
    transport->Clear();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                auto r = AwaitDb([&](CompletionCallback d) { Increment(counter, d); });
                if (!r.ok) failures.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // 16 times 50 make 800 requests. The check has to come before the final Read, which is
    // recorded as well and would make it 801.
    EXPECT_EQ(transport->Sent().size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(Read(counter), Variant(kThreads * kEach));
}

}  // namespace
}  // namespace cloud
