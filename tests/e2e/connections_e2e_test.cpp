// How many connections a running game holds to its server, counted at the server: with the
// shared listener stream every listener of the play screen and of the editor fits in three
// connections (a page may spend that many of the six a browser allows one origin); a server
// without it sees a stream per listened path.

#include <sstream>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

struct Held {
    long connections = 0;  // the game's own, at the busiest moment
    long listeners = 0;    // streams the server counts (a listener of a shared stream is one)
};

long Gauge(const std::string& metrics, const std::string& name) {
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return -1;
}

// Runs the game on `screen` and reads the server's gauges while it plays.
Held Watch(ServerProcess& server, const std::string& screen) {
    Game player(PlayerId("c0ee"));
    GameOptions options;
    options.screen = screen;
    options.frames = 300;
    options.realtime = true;
    EXPECT_TRUE(player.Start(server, options));
    httplib::Client metrics("127.0.0.1", server.Port());  // one kept-alive connection of its own
    Held most;
    GameResult result;
    std::thread finisher([&] { result = player.Finish(); });
    for (int i = 0; i < 1500; ++i) {
        auto r = metrics.Get("/metrics", AdminHeaders());
        if (r && r->status == 200) {
            most.connections =
                std::max(most.connections, Gauge(r->body, "smashwick_open_connections") - 1);
            most.listeners = std::max(most.listeners, Gauge(r->body, "smashwick_open_streams"));
        }
        if (!Gauge(r ? r->body : "", "smashwick_open_streams") && most.listeners > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    finisher.join();
    EXPECT_EQ(result.exitCode, 0) << result.stderrText;
    return most;
}

TEST(ConnectionsE2E, EveryListenerOfThePlayScreenAndTheEditorFitsInThreeConnections) {
    for (const char* screen : {"World", "SceneEditor"}) {
        SCOPED_TRACE(screen);
        // Features the game listens to one by one, on top of its settings and statistics.
        const Json features = {{"ExplosionFactor", {{"Value", 2}}},
                               {"GameName", {{"Value", "x"}}},
                               {"Test", {{"Value", true}}}};
        ServerProcess shared;
        ASSERT_TRUE(shared.Start());
        shared.PutApp("tobrack", "/Settings/Features", features);
        const Held held = Watch(shared, screen);
        EXPECT_GT(held.listeners, 3) << "more listened paths than connections";
        EXPECT_LE(held.connections, 3) << held.listeners << " listeners";

        // The same game on a server without the shared stream: a connection per listened path.
        ServerProcess plain;
        ASSERT_TRUE(plain.Start({"--no-multiplex"}));
        plain.PutApp("tobrack", "/Settings/Features", features);
        const Held apart = Watch(plain, screen);
        EXPECT_EQ(apart.listeners, held.listeners);
        EXPECT_GE(apart.connections, held.listeners);
    }
}

}  // namespace
}  // namespace e2e
