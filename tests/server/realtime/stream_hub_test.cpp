// Event streams: the first put, writes at, below and above the stream, keep-alives, Stop.

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

class StreamTest : public ServerTest {};

// One write and the single event it must cause. The expected text is parsed before it is compared,
// so spacing and the order of fields don't matter.
struct StreamScenario {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    const char* event;
    const char* expected;  // {"path", "data"} the stream at /room must hear
};

// One reader stays open through all the scenarios, and each write acts on the tree the previous
// one left.
TEST_F(StreamTest, WritesAtBelowAndAboveTheStreamArriveInOrder) {
    PutJson("/room.json", Json::parse(R"({"a":1,"b":{"c":2}})"));
    SseReader reader(srv->Port(), "/room.json");
    auto first = reader.WaitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].event, "put");
    EXPECT_EQ(first[0].data, Json::parse(R"({"path":"/","data":{"a":1,"b":{"c":2}}})"));

    // A write above the stream arrives as a put of the stream's whole new value, even when it was
    // a patch: after {"q":1}, patching room/r to 5 is heard as {"q":1,"r":5} at "/". The increment
    // then finds q at 1, and the stream hears the result, 2, not the request.
    const StreamScenario scenarios[] = {
        {"put at the stream", "PUT", "/room.json", R"({"z":0})", "put",
         R"({"path":"/","data":{"z":0}})"},
        {"put below", "PUT", "/room/b/c.json", "3", "put", R"({"path":"/b/c","data":3})"},
        {"patch below", "PATCH", "/room/b.json", R"({"d/e":4,"f":null})", "patch",
         R"({"path":"/b","data":{"d/e":4,"f":null}})"},
        {"delete below", "DELETE", "/room/z.json", "", "put", R"({"path":"/z","data":null})"},
        {"put above", "PUT", "/.json", R"({"room":{"q":1},"other":2})", "put",
         R"({"path":"/","data":{"q":1}})"},
        {"patch above touching the stream", "PATCH", "/.json", R"({"room/r":5})", "put",
         R"({"path":"/","data":{"q":1,"r":5}})"},
        {"server value resolved", "PUT", "/room/q.json", R"({".sv":{"increment":1}})", "put",
         R"({"path":"/q","data":2})"},
    };
    // Starts at 1 for the first put, as the reader's list keeps growing. An event from /elsewhere
    // would land in the list ahead of the scenario's own and upset the count or the last entry.
    std::size_t expectedCount = 1;
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A write beside the stream must not be heard.
        PutJson("/elsewhere.json", 1);
        auto r = Send(s.method, s.path, s.body);
        ASSERT_EQ(r->status, 200) << r->body;
        auto events = reader.WaitFor(++expectedCount);
        ASSERT_EQ(events.size(), expectedCount);
        EXPECT_EQ(events.back().event, s.event);
        EXPECT_EQ(events.back().data, Json::parse(s.expected));
    }
}

// Nothing is ever written at this path, yet the stream must open with a put of null instead of
// staying silent.
TEST_F(StreamTest, EmptyNodeStartsWithNullAndKeepAlivesFlow) {
    SseReader reader(srv->Port(), "/empty/node.json");
    auto first = reader.WaitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].data, Json::parse(R"({"path":"/","data":null})"));
    EXPECT_TRUE(reader.WaitKeepAlive());
}

// The 20 readers share three paths, /s0 to /s2, so Stop has to end several streams on the same
// path as well as streams on different ones.
TEST_F(StreamTest, StopEndsEveryStream) {
    std::vector<std::unique_ptr<SseReader>> readers;
    for (int i = 0; i < 20; ++i)
        readers.push_back(
            std::make_unique<SseReader>(srv->Port(), "/s" + std::to_string(i % 3) + ".json"));
    // Waiting for each first put makes sure that every stream is open before the stop.
    for (auto& r : readers) ASSERT_EQ(r->WaitFor(1).size(), 1u);
    srv->Stop();
    for (auto& r : readers) EXPECT_TRUE(r->WaitEnded());
}

}  // namespace
}  // namespace server::testing
