// Many listeners over one event stream: the same events as plain streams, tagged and in commit
// order; refusals per listener (at listen and again at keep-alives); removing listeners; the
// stream's credential and limits; a hang-up or a stop leaves nothing behind.

#include <fstream>

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Starts a test server under a small rules file and works its multiplexed event stream from both
// ends: an SseReader receives events while the HTTP client posts listen and unlisten changes. Open
// has to come first, because the id in the stream's first event is what Control and Listen
// address. Event counts are cumulative, so WaitFor(4) means the opening event plus three later
// ones. The rules leave three paths open, hide one from reading, and tie one to a flag that a test
// can flip while a listener is attached.
const char* const kRules = R"({"rules": {
    "room": {".read": true, ".write": true},
    "other": {".read": true, ".write": true},
    "flags": {".read": true, ".write": true},
    "secret": {".read": false, ".write": true},
    "gated": {".read": "root.child('flags').child('open').val() === true", ".write": true}
}})";

class MultiplexTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        o.openAccess = false;
        // The table of refusals depends on four: a, b, c and d fill the stream and e gets 429.
        o.maxListenersPerStream = 4;
        // An ofstream creates a missing file but not a missing folder, so the folder comes first.
        std::filesystem::create_directories(dir / "rules");
        std::ofstream(dir / "rules" / "game.json") << kRules;
    }

    // A stream and the id that control requests name it by. Resetting the reader is how a test
    // hangs up; the id stays empty if the opening event never came.
    struct Mux {
        std::unique_ptr<SseReader> reader;
        std::string id;
    };

    // Connects, waits for the opening event and takes the stream's id from its data. That event
    // has no listener id, which sets it apart from what listeners hear.
    Mux Open(const std::string& auth = "") {
        Mux mux;
        mux.reader = std::make_unique<SseReader>(
            srv->Port(), "/.multiplex" + (auth.empty() ? "" : "?auth=" + auth));
        auto first = mux.reader->WaitFor(1);
        EXPECT_EQ(first.size(), 1u);
        // ASSERT macros need a function that returns void, so the empty case leaves by hand before
        // first[0] is read.
        if (first.empty()) return mux;
        EXPECT_EQ(first[0].event, "multiplex");
        EXPECT_EQ(first[0].id, "");
        mux.id = first[0].data.value("stream", "");
        EXPECT_EQ(mux.id.size(), 22u);  // 128 random bits
        return mux;
    }

    // Posts one body to a stream and returns the HTTP status, or 0 when no answer came, so a lost
    // connection fails the caller's comparison. An answer other than 200 must also be JSON with an
    // error member, checked here for all callers.
    int Control(const std::string& stream, const std::string& body, const std::string& auth = "") {
        auto r = client->Post("/.multiplex/" + stream + (auth.empty() ? "" : "?auth=" + auth), body,
                              "application/json");
        if (!r) return 0;
        if (r->status != 200) {
            // The parse runs without exceptions: a body that is not JSON gives a discarded value,
            // which contains nothing, and the expectation fails with the body printed.
            EXPECT_TRUE(Json::parse(r->body, nullptr, false).contains("error")) << r->body;
        }
        return r->status;
    }

    // Sends a single change as an object; the array form is posted directly by the test of lists.
    int Listen(const Mux& mux, const std::string& listener, const std::string& path,
               const std::string& auth = "") {
        return Control(mux.id, Json{{"listen", listener}, {"path", path}}.dump(), auth);
    }

    // The events of one listener, in order, as (event, data).
    static std::vector<std::pair<std::string, Json>> Of(const std::vector<SseEvent>& events,
                                                        const std::string& listener) {
        // The id is dropped because a plain stream has none to match; the remaining pairs can then
        // be compared between both kinds of stream with ==.
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : events)
            if (e.id == listener) out.emplace_back(e.event, e.data);
        return out;
    }
    // A plain stream's events have an empty id. On a multiplexed stream the same filter would pick
    // the stream's own events, such as the opening one.
    static std::vector<std::pair<std::string, Json>> Plain(const std::vector<SseEvent>& events) {
        return Of(events, "");
    }

    // Reads the gauge from the metrics page; -1 stands for no answer or no such line, so neither
    // passes for zero streams.
    std::int64_t OpenStreams() {
        auto r = client->Get("/metrics", {{"Authorization", "Bearer test-admin-token"}});
        if (!r) return -1;
        // The newline ties the match to a line's start and the space to the name's end, so comment
        // lines and longer names do not match.
        const std::string name = "\nsmashwick_open_streams ";
        const auto at = r->body.find(name);
        return at == std::string::npos ? -1 : std::stoll(r->body.substr(at + name.size()));
    }
};

TEST_F(MultiplexTest, ListenersHearWhatPlainStreamsHearInCommitOrder) {
    PutJson("/room.json", Json{{"a", 1}});
    SseReader plainRoom(srv->Port(), "/room.json"), plainX(srv->Port(), "/room/x.json");
    Mux mux = Open();
    ASSERT_EQ(Listen(mux, "r", "/room"), 200);
    // No leading slash here, yet this listener must hear the same as the plain stream of
    // /room/x.json.
    ASSERT_EQ(Listen(mux, "x", "room/x"), 200);
    ASSERT_EQ(Listen(mux, "o", "/other"), 200);
    // The opening event and one first put per listener: 1 + 3 = 4. Waiting also makes sure that
    // all three are attached before the writes begin.
    ASSERT_EQ(mux.reader->WaitFor(4).size(), 4u);
    ASSERT_EQ(plainRoom.WaitFor(1).size(), 1u);
    ASSERT_EQ(plainX.WaitFor(1).size(), 1u);

    // The first four writes each concern both the room and its x: x is set to 1, becomes an object
    // through the deep key x/z, vanishes when the whole room is replaced, and is deleted when
    // already gone. The fifth concerns /other alone.
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } writes[] = {
        {"PUT", "/room/x.json", "1"},
        {"PATCH", "/room.json", R"({"y": 2, "x/z": 3})"},
        {"PUT", "/room.json", R"({"q": {"x": 4}})"},
        {"DELETE", "/room/x.json", ""},
        {"PUT", "/other/k.json", "5"},
    };
    for (const auto& w : writes) {
        auto r = Send(w.method, w.path, w.body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << w.path << " " << r->body;
    }
    // One first event and one for each of four writes make 5, so the DELETE of the absent x must
    // be heard too.
    const auto room = Plain(plainRoom.WaitFor(5));
    const auto x = Plain(plainX.WaitFor(5));
    ASSERT_EQ(room.size(), 5u);
    ASSERT_EQ(x.size(), 5u);
    // The opening event, five for r, five for x and two for o: 13.
    const auto all = mux.reader->WaitFor(1 + room.size() + x.size() + 2);
    EXPECT_EQ(Of(all, "r"), room);
    EXPECT_EQ(Of(all, "x"), x);
    using Event = std::pair<std::string, Json>;
    EXPECT_EQ(Of(all, "o"), (std::vector<Event>{{"put", Json{{"path", "/"}, {"data", nullptr}}},
                                                {"put", Json{{"path", "/k"}, {"data", 5}}}}));
    // The last write's event comes last, after every event of the writes before it.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().id, "o");
    EXPECT_EQ(all.back().data, (Json{{"path", "/k"}, {"data", 5}}));
}

// Runs a table of control requests against one stream that already has a, b and c. Row order
// matters: "the fourth" takes the last free place and the row after it must find the stream full.
// The id d is refused in several earlier rows and must still be free by then.
TEST_F(MultiplexTest, EachListenerIsCheckedAndRemovedOnItsOwn) {
    Mux mux = Open();
    ASSERT_EQ(Listen(mux, "a", "/room"), 200);
    ASSERT_EQ(Listen(mux, "b", "/room/x"), 200);
    ASSERT_EQ(Listen(mux, "c", "/other"), 200);
    const struct {
        const char* what;
        std::string stream;
        std::string body;
        int status;
    } cases[] = {
        {"a path the rules hide", mux.id, R"({"listen": "s", "path": "/secret"})", 401},
        {"below a hidden path", mux.id, R"({"listen": "s", "path": "/secret/deep"})", 401},
        {"a listener id in use", mux.id, R"({"listen": "a", "path": "/other"})", 409},
        {"a listener id with a space", mux.id, R"({"listen": "a b", "path": "/room"})", 400},
        {"a listener id that is a number", mux.id, R"({"listen": 7, "path": "/room"})", 400},
        {"neither listen nor unlisten", mux.id, R"({"path": "/room"})", 400},
        {"both", mux.id, R"({"listen": "d", "unlisten": "a"})", 400},
        {"a bad key", mux.id, R"({"listen": "d", "path": "/room/a.b"})", 400},
        {"a path that is not text", mux.id, R"({"listen": "d", "path": 3})", 400},
        {"an unknown namespace", mux.id, R"({"listen": "d", "path": "/", "ns": "nope"})", 404},
        {"not JSON", mux.id, "listen=d", 400},
        {"an unknown stream", "AAAAAAAAAAAAAAAAAAAAAA", R"({"listen": "d", "path": "/room"})", 410},
        {"removing a listener it never had", mux.id, R"({"unlisten": "zz"})", 200},
        {"the fourth", mux.id, R"({"listen": "d", "path": "/room/y"})", 200},
        {"one past the cap", mux.id, R"({"listen": "e", "path": "/room/z"})", 429},
    };
    for (const auto& c : cases) EXPECT_EQ(Control(c.stream, c.body), c.status) << c.what;
    // Only successful listens put an event on the stream: the opening one, then a, b, c and d make
    // 5.
    ASSERT_EQ(mux.reader->WaitFor(5).size(), 5u);

    EXPECT_EQ(Control(mux.id, R"({"unlisten": "b"})"), 200);
    // Writable but not readable: a listener left behind by the refused "s" rows would show itself
    // here.
    PutJson("/secret.json", 1);
    PutJson("/room/x.json", 9);
    PutJson("/other.json", 1);  // heard last: everything before it has arrived too
    // Five so far, then a hears /room/x and c hears /other. The secret write adds nothing, and b
    // is already removed.
    auto all = mux.reader->WaitFor(7);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[5].id, "a");
    EXPECT_EQ(all[5].data, (Json{{"path", "/x"}, {"data", 9}}));
    EXPECT_EQ(all[6].id, "c");
    EXPECT_EQ(Of(all, "b").size(), 1u);  // its first put only
    EXPECT_TRUE(Of(all, "s").empty());
}

// A list is answered 200 as a whole, with one result per change in the same order. A success
// echoes only its change, a refusal adds its own status, and the changes after a refusal still
// run.
TEST_F(MultiplexTest, AListOfChangesIsAnsweredChangeByChange) {
    Mux mux = Open();
    auto r = client->Post("/.multiplex/" + mux.id, R"([
        {"listen": "a", "path": "/room"}, {"listen": "s", "path": "/secret"},
        {"unlisten": "zz"}, 5, {"listen": "a", "path": "/other"}, {"listen": "o", "path": "/other"}
    ])",
                          "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const Json results = Json::parse(r->body);
    ASSERT_EQ(results.size(), 6u) << results;
    EXPECT_EQ(results[0], (Json{{"listen", "a"}}));
    EXPECT_EQ(results[1].value("status", 0), 401);
    EXPECT_EQ(results[1].value("listen", ""), "s");
    EXPECT_EQ(results[2], (Json{{"unlisten", "zz"}}));
    EXPECT_EQ(results[3].value("status", 0), 400);
    // The id was taken by the first change of this same list, so changes take effect one after
    // another.
    EXPECT_EQ(results[4].value("status", 0), 409);
    EXPECT_EQ(results[5], (Json{{"listen", "o"}}));
    auto all = mux.reader->WaitFor(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, "a");
    EXPECT_EQ(all[2].id, "o");
}

TEST_F(MultiplexTest, ARuleThatStopsGrantingEndsThatListenerAtTheNextKeepAlive) {
    PutJson("/flags/open.json", true);
    Mux mux = Open();
    ASSERT_EQ(Listen(mux, "g", "/gated"), 200);
    ASSERT_EQ(Listen(mux, "r", "/room"), 200);
    ASSERT_EQ(mux.reader->WaitFor(3).size(), 3u);
    PutJson("/flags/open.json", false);
    std::vector<SseEvent> all;
    // Asks for one more event each round until g has its first put and its cancel. The bound of
    // 100 keeps a missing cancel from looping forever; the assertion below then fails.
    for (int i = 0; i < 100 && Of(all, "g").size() < 2; ++i)
        all = mux.reader->WaitFor(all.size() + 1);
    ASSERT_EQ(Of(all, "g").size(), 2u);
    EXPECT_EQ(Of(all, "g")[1].first, "cancel");
    EXPECT_EQ(Of(all, "g")[1].second, "Permission denied");
    // A new listen is judged by the flag's present value and refused at once, without waiting for
    // a keep-alive.
    EXPECT_EQ(Listen(mux, "g", "/gated"), 401);
    // The stream and its other listener go on.
    PutJson("/room/z.json", 1);
    all = mux.reader->WaitFor(all.size() + 1);
    EXPECT_EQ(all.back().id, "r");
    EXPECT_EQ(all.back().data, (Json{{"path", "/z"}, {"data", 1}}));
    EXPECT_TRUE(mux.reader->WaitKeepAlive());
}

// Keeps the rules and the listener cap by calling the base Configure first, then allows one stream
// per address.
class MultiplexLimitTest : public MultiplexTest {
    void Configure(ServerOptions& o) override {
        MultiplexTest::Configure(o);
        o.maxStreamsPerIp = 1;
    }
};

TEST_F(MultiplexLimitTest, OnlyTheStreamsOwnCredentialChangesItAndItCountsAsOneStream) {
    auto signUp = [&] {
        auto r = client->Post("/v1/accounts:signUp", R"({"returnSecureToken": true})",
                              "application/json");
        EXPECT_TRUE(r && r->status == 200);
        return r ? Json::parse(r->body).value("idToken", "") : "";
    };
    const std::string a = signUp(), b = signUp();
    Mux mux = Open(a);
    ASSERT_FALSE(mux.id.empty());
    // Another account's valid token and no token at all are both 403; a token that does not verify
    // is 401.
    EXPECT_EQ(Listen(mux, "x", "/room", b), 403);
    EXPECT_EQ(Listen(mux, "x", "/room"), 403);
    EXPECT_EQ(Listen(mux, "x", "/room", "not-a-token"), 401);
    EXPECT_EQ(Listen(mux, "x", "/room", a), 200);
    EXPECT_EQ(Listen(mux, "y", "/other", a), 200);
    // Two listeners, one stream: the address has no stream left for anything else.
    auto plain = client->Get("/room.json", {{"Accept", "text/event-stream"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 429);
    auto second = client->Get("/.multiplex", {{"Accept", "text/event-stream"}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 429);
    // One connection with two listeners reads as 2: this gauge follows listeners, while the limit
    // per address counts the connection.
    EXPECT_EQ(OpenStreams(), 2);

    // Hanging up takes its listeners and its share of the address with it.
    const std::string old = mux.id;
    mux.reader.reset();
    // The server may notice a hang-up only some time after the client closes, so the gauge is
    // polled: 200 rounds of 50 ms allow at least 10 seconds.
    for (int i = 0; i < 200 && OpenStreams() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(OpenStreams(), 0);
    EXPECT_EQ(Control(old, R"({"listen": "z", "path": "/room"})", a), 410);
    // With one stream allowed per address, this opens only if the old stream gave its place back.
    Mux again = Open();
    EXPECT_FALSE(again.id.empty());
}

TEST_F(MultiplexTest, StopEndsTheStreamOnceWithClosing) {
    Mux mux = Open();
    ASSERT_EQ(Listen(mux, "a", "/room"), 200);
    ASSERT_EQ(Listen(mux, "b", "/other"), 200);
    ASSERT_EQ(mux.reader->WaitFor(3).size(), 3u);
    srv->Stop();
    ASSERT_TRUE(mux.reader->WaitEnded());
    // Three events from before the stop and a single closing: two listeners do not get one each.
    auto all = mux.reader->WaitFor(4);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back().event, "closing");
    EXPECT_EQ(all.back().id, "");
}

TEST_F(MultiplexTest, SwitchedOffItIsNotFound) {
    // The fixture's server already runs with the extension on, so it is stopped and destroyed
    // before another starts from the changed options.
    srv->Stop();
    srv.reset();
    options.multiplexExtension = false;
    std::string error;
    srv = StartTestServer(options, &error);
    ASSERT_TRUE(srv) << error;
    // The new server may listen on another port, so the client is made anew.
    client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    auto r = client->Get("/.multiplex", {{"Accept", "text/event-stream"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

}  // namespace
}  // namespace server::testing
