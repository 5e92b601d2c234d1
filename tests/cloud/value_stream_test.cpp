// The listener stream against a scripted transport: the test plays the server's side.
#include "cloud/value_stream.h"

#include <gtest/gtest.h>

#include "cloud/worker_pool.h"
#include "test_support.h"

namespace cloud {
namespace {

using testing_support::PumpFor;
using testing_support::PumpUntil;

// A transport without a network. Open records the request and callbacks of each stream, and the
// test then calls those callbacks as the server's answers would. Streams stay in the list after a
// cancel, so the count is the number of connection attempts.
class ScriptedTransport : public Transport {
  public:
    struct Stream {
        HttpRequest request;
        StreamCallbacks callbacks;
        // Atomic because the handle sets it and the test reads it without taking the mutex.
        std::atomic<bool> cancelled{false};
    };
    class Handle : public StreamHandle {
      public:
        // The stream is shared with the list, so a test can still read the flag after the handle
        // has been destroyed.
        explicit Handle(std::shared_ptr<Stream> s) : s_(std::move(s)) {}
        void Cancel() override { s_->cancelled = true; }

      private:
        std::shared_ptr<Stream> s_;
    };

    void Send(HttpRequest, std::function<void(HttpResponse)> done) override {
        // Answers from a worker, so the callback does not run inside the call to Send.
        WorkerPool::Shared().Post([done] { done(HttpResponse{503, {}, "", ""}); });
    }
    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override {
        auto s = std::make_shared<Stream>();
        s->request = std::move(request);
        s->callbacks = std::move(callbacks);
        // The stream is filled in before it is listed, so Latest cannot return one without its
        // callbacks.
        std::lock_guard lock(mutex);
        streams.push_back(s);
        return std::make_unique<Handle>(s);
    }
    // Needs at least one opened stream, as back() on an empty vector is undefined.
    std::shared_ptr<Stream> Latest() {
        std::lock_guard lock(mutex);
        return streams.back();
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return streams.size();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Stream>> streams;
};

class ValueStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        transport = std::make_shared<ScriptedTransport>();
        ValueStream::Settings s;
        s.transport = transport;
        s.request.url = "http://127.0.0.1:1/a.json";
        s.key = "a";
        s.logName = "/a";
        // Short against the 100 ms for which the tests without a retry keep watching, so an
        // unwanted reconnect would show up in time.
        s.retryFirst = std::chrono::milliseconds(10);
        stream = std::make_shared<ValueStream>(s);
        // The id 1 is what Remove takes later. Deliveries run when the test pumps the main-thread
        // queue, so the two vectors need no lock.
        stream->Add(
            1, [this](const Snapshot& snap) { heard.push_back(snap.GetRawJsonValue()); },
            [this](const std::string& e) { errors.push_back(e); });
        stream->Start();
        // Answers the newest stream at once, so Start must have opened it on the transport before
        // returning.
        Open();
    }
    void Open() {
        transport->Latest()->callbacks.onOpen(200, {{"Content-Type", "text/event-stream"}});
    }
    void Send(const std::string& text, bool byteByByte = false) {
        auto s = transport->Latest();
        if (!byteByByte) return s->callbacks.onData(text);
        for (char c : text) s->callbacks.onData(std::string(1, c));
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::shared_ptr<ValueStream> stream;
    std::vector<std::string> heard;
    std::vector<std::string> errors;
};

TEST_F(ValueStreamTest, AppliesPutsAndPatchesToItsCopy) {
    // Traced through: the first put gives {"x":1}, and the keep-alive changes nothing. The patch
    // key "y/z" is a path, so it adds y with z inside; the null then deletes x. The last put
    // writes the 2 that is already there. Five events, three deliveries.
    Send(
        "event: put\ndata: {\"path\":\"/\",\"data\":{\"x\":1}}\n\n"
        "event: keep-alive\ndata: null\n\n"
        "event: patch\ndata: {\"path\":\"/\",\"data\":{\"y/z\":2}}\n\n"
        "event: put\ndata: {\"path\":\"/x\",\"data\":null}\n\n"
        "event: put\ndata: {\"path\":\"/y/z\",\"data\":2}\n\n",  // no change: nothing raised
        true);
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{R"({"x":1})", R"({"x":1,"y":{"z":2}})",
                                               R"({"y":{"z":2}})"}));
    Send("event: put\ndata: not json\n\n");  // skipped and logged, the stream goes on
    Send("event: put\ndata: {\"path\":\"/\",\"data\":null}\n\n");
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard.back(), "null");
}

TEST_F(ValueStreamTest, ReconnectsAndStaysQuietWhenNothingChanged) {
    Send("event: put\ndata: {\"path\":\"/\",\"data\":5}\n\n");
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
    transport->Latest()->callbacks.onClose("network error: reset");
    ASSERT_TRUE(PumpUntil([&] { return transport->Count() == 2; }));
    // The old handle is cancelled even though its stream had already closed.
    EXPECT_TRUE(transport->streams[0]->cancelled);
    Open();
    // The new connection sends the full value again. It equals the copy kept from the first
    // stream, so the listener hears nothing until the 6 arrives.
    Send("event: put\ndata: {\"path\":\"/\",\"data\":5}\n\n");
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(heard.size(), 1u);
    Send("event: put\ndata: {\"path\":\"/\",\"data\":6}\n\n");
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "6");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ValueStreamTest, ServerCancelEndsTheStreamWithAnError) {
    Send(
        "event: put\ndata: {\"path\":\"/\",\"data\":1}\n\nevent: cancel\ndata: \"Permission "
        "denied\"\n\n");
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 1; }));
    EXPECT_NE(errors[0].find("Permission denied"), std::string::npos);
    EXPECT_TRUE(transport->Latest()->cancelled);
    // Ten times the first retry delay, enough for a reconnect to show itself.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(transport->Count(), 1u);  // no reconnect after a cancel
}

TEST_F(ValueStreamTest, RefusalThatWaitingCannotFixIsNotRetried) {
    // The refusal must reach the listener as an error, and the count must stay at the one stream
    // opened in SetUp.
    transport->Latest()->callbacks.onClose("stream refused: HTTP 404: Unknown namespace");
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 1; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(transport->Count(), 1u);
}

TEST_F(ValueStreamTest, RemovedListenerHearsNothingQueuedForIt) {
    Send("event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n");
    // Nothing has been pumped since the Send, so the listener has not run yet, and removing it
    // must also stop what is already under way.
    stream->Remove(1);  // before the main thread drained the delivery
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace cloud
