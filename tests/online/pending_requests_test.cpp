#include "online/pending_requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps every request unanswered until the test answers it.
class ParkedTransport : public cloud::Transport {
  public:
    std::vector<std::function<void(cloud::HttpResponse)>> waiting;

    void Send(cloud::HttpRequest, std::function<void(cloud::HttpResponse)> done) override {
        waiting.push_back(std::move(done));
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest, cloud::StreamCallbacks) override {
        return nullptr;
    }
    void AnswerAll() {
        auto all = std::move(waiting);
        waiting.clear();
        for (auto& done : all) done(cloud::HttpResponse{200, {}, "null", ""});
    }
};

// What the quit waits for: the writes and the reads that begin a conditional write, not plain
// reads, which lose nothing when they go unanswered.
TEST(PendingRequestsTest, TheQuitWaitsForWritesAndConditionalReadsOnly) {
    struct Case {
        const char* name;
        std::string method;
        cloud::Headers headers;
        bool write;    // counted in Writes(), for the run report
        bool awaited;  // counted in Unlanded(), what the quit waits for
    };
    const std::vector<Case> cases = {
        {"plain read", "GET", {}, false, false},
        {"read of a transaction", "GET", {{"X-ETag", "true"}}, false, true},
        {"set", "PUT", {}, true, true},
        {"conditional set", "PUT", {{"X-ETag", "true"}, {"if-match", "e"}}, true, true},
        {"update", "PATCH", {}, true, true},
        {"upload", "POST", {}, true, true},
        {"delete", "DELETE", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<ParkedTransport>();
        PendingRequests pending(inner);
        cloud::HttpRequest request;
        request.method = c.method;
        request.headers = c.headers;
        pending.Send(request, nullptr);
        EXPECT_EQ(pending.Count(), 1);
        EXPECT_EQ(pending.Writes(), c.write ? 1 : 0);
        EXPECT_EQ(pending.Unlanded(), c.awaited ? 1 : 0);
        EXPECT_EQ(pending.WaitForWrites(std::chrono::steady_clock::now()), !c.awaited);
        inner->AnswerAll();
        EXPECT_EQ(pending.Count(), 0);
        EXPECT_EQ(pending.Unlanded(), 0);
        EXPECT_TRUE(pending.WaitForWrites(std::chrono::steady_clock::now()));
    }
}

TEST(PendingRequestsTest, AHeldOperationIsAwaitedUntilItsTokenGoes) {
    auto inner = std::make_shared<ParkedTransport>();
    PendingRequests pending(inner);
    auto token = pending.Hold();
    EXPECT_EQ(pending.Unlanded(), 1);
    EXPECT_EQ(pending.Writes(), 0);  // the report counts the requests, not the operation
    EXPECT_FALSE(pending.WaitForWrites(std::chrono::steady_clock::now()));
    token.reset();
    EXPECT_EQ(pending.Unlanded(), 0);
    EXPECT_EQ(pending.Count(), 0);
}

}  // namespace
