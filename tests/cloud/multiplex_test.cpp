// Listeners of one origin sharing one event stream: across databases (namespaces) of the
// origin, with per-listener refusals, removal, and the fall-back to a stream per path on a
// server that does not offer it.

#include "cloud/multiplex.h"

#include <fstream>

#include "cloud/auth.h"
#include "cloud/transport.h"
#include "tests/cloud/test_support.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace cloud {
namespace {

using testing_support::AwaitDb;
using testing_support::PumpFor;
using testing_support::PumpUntil;

class MultiplexTest : public testing_support::ServerTest {
  protected:
    void Write(const Reference& ref, const Variant& v) {
        auto r = AwaitDb([&](CompletionCallback d) { ref.SetValueAsync(v, d); });
        ASSERT_TRUE(r.ok) << r.error;
    }
    std::optional<bool> Offered() {
        return MultiplexTransport::Over(DefaultTransport())->Offered(server->Origin());
    }
};

TEST_F(MultiplexTest, ListenersOfEveryNamespaceShareOneStream) {
    Database game = Connect("game"), rest = Connect("rest"), shared = Connect("tobrack");
    struct Listened {
        Listened(Database* db, const char* path) : db(db), path(path) {}
        Database* db;
        const char* path;
        std::vector<Variant> heard;
        ListenerId id = 0;
    };
    std::vector<Listened> all = {
        {&game, "Settings/Features"}, {&game, "LEADERBOARD/Destruction"}, {&game, "scene"},
        {&game, "Scenes"},            {&game, "Settings/Testing"},        {&rest, "ZOR 2/Settings"},
        {&rest, "ZOR 2/Settings/Advertisement"}, {&rest, "Users"},        {&shared, "a"},
        {&shared, "b/c"},             {&shared, "d"},                     {&shared, "e"},
    };
    for (auto& l : all)
        l.id = l.db->Root().Child(l.path).AddValueListener(
            [&l](const Snapshot& s) { l.heard.push_back(s.Value()); });
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(all.begin(), all.end(), [](auto& l) { return l.heard.size() == 1; });
    }));
    EXPECT_EQ(Offered(), std::optional<bool>(true));
    EXPECT_EQ(server->OpenStreams(), all.size());
    // One stream carries them all; the requests that added them took at most two more.
    EXPECT_LE(server->OpenConnections(), 3u);

    for (std::size_t i = 0; i < all.size(); ++i)
        Write(all[i].db->Root().Child(all[i].path).Child("n"), static_cast<std::int64_t>(i));
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(all.begin(), all.end(), [](auto& l) { return l.heard.size() >= 2; });
    }));
    // A write below two listened paths reaches both, each with its own view.
    EXPECT_TRUE(all[5].heard.back().IsMap());
    EXPECT_TRUE(all[6].heard.back().IsMap());

    // Removed listeners hear nothing more, and the last one takes the stream with it.
    for (auto& l : all) l.db->Root().Child(l.path).RemoveValueListener(l.id);
    const auto counts = [&] {
        std::vector<std::size_t> out;
        for (auto& l : all) out.push_back(l.heard.size());
        return out;
    };
    const auto before = counts();
    Write(game.Root().Child("scene/n"), 99);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(counts(), before);
    ASSERT_TRUE(PumpUntil([&] { return server->OpenStreams() == 0; }));
}

TEST_F(MultiplexTest, AListenerTheServerRefusesFailsAloneAndTheOthersGoOn) {
    // A namespace the server does not know is refused for the one listener that asks for it.
    server.reset();
    options.autoCreateNamespaces = false;
    StartServer();
    Database game = Connect("game"), unknown = Connect("nowhere");
    std::vector<Variant> heard;
    std::vector<std::string> errors;
    game.Root().Child("x").AddValueListener([&](const Snapshot& s) { heard.push_back(s.Value()); });
    unknown.Root().Child("y").AddValueListener([](const Snapshot&) {},
                                               [&](const std::string& e) { errors.push_back(e); });
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1 && errors.size() == 1; }));
    EXPECT_NE(errors[0].find("404"), std::string::npos) << errors[0];
    Write(game.Root().Child("x"), 5);
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), Variant(5));
    EXPECT_EQ(Offered(), std::optional<bool>(true));
}

// The shared stream's credential runs out: the server revokes the stream, every listener renews
// and comes back on a new shared stream, and hears what is written next, raising nothing twice.
TEST_F(MultiplexTest, ListenersComeBackAfterTheSharedStreamsCredentialRunsOut) {
    server.reset();
    options.idTokenSeconds = 2;
    options.keepAliveSeconds = 0.2;
    StartServer();
    auto auth = Auth::Create(server->Origin()).Value();
    auth->Start({});
    DatabaseOptions o;
    o.auth = auth;
    o.retryFirst = std::chrono::milliseconds(50);
    Database db = Connect("game", o);
    std::vector<Variant> a, b;
    std::vector<std::string> errors;
    auto onError = [&](const std::string& e) { errors.push_back(e); };
    db.Root().Child("a").AddValueListener([&](const Snapshot& s) { a.push_back(s.Value()); }, onError);
    db.Root().Child("b").AddValueListener([&](const Snapshot& s) { b.push_back(s.Value()); }, onError);
    ASSERT_TRUE(PumpUntil([&] { return a.size() == 1 && b.size() == 1; }));
    auto mux = MultiplexTransport::Over(DefaultTransport());
    const int first = mux->SharedConnections();
    // The first token expires after two seconds; the next keep-alive revokes the stream.
    ASSERT_TRUE(PumpUntil([&] { return mux->SharedConnections() > first; }));
    Write(db.Root().Child("a"), 1);
    Write(db.Root().Child("b"), 2);
    ASSERT_TRUE(PumpUntil([&] { return a.size() == 2 && b.size() == 2; }));
    EXPECT_EQ(a, (std::vector<Variant>{Variant(), 1}));
    EXPECT_EQ(b, (std::vector<Variant>{Variant(), 2}));
    EXPECT_TRUE(errors.empty()) << errors.front();
    auth->Stop();
}

TEST_F(MultiplexTest, AServerWithoutItGetsAStreamPerPath) {
    server.reset();
    options.multiplexExtension = false;
    StartServer();
    Database db = Connect("game");
    std::vector<Variant> a, b;
    db.Root().Child("a").AddValueListener([&](const Snapshot& s) { a.push_back(s.Value()); });
    db.Root().Child("b").AddValueListener([&](const Snapshot& s) { b.push_back(s.Value()); });
    ASSERT_TRUE(PumpUntil([&] { return a.size() == 1 && b.size() == 1; }));
    EXPECT_EQ(Offered(), std::optional<bool>(false));
    EXPECT_EQ(server->OpenStreams(), 2u);
    Write(db.Root().Child("b"), 1);
    ASSERT_TRUE(PumpUntil([&] { return b.size() == 2; }));
    EXPECT_EQ(a.size(), 1u);
}

}  // namespace
}  // namespace cloud
// clang-format on
