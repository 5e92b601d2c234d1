// The game without a usable server: nothing listening, a listener that never answers, an
// address that cannot be parsed. It plays its frames and ends on its own; only start-up
// failures reach the player, single failures go to the log.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

const std::string kPlayer = PlayerId("0");

// A loopback port that accepts connections and never says a word.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        worker_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                int client = ::accept(fd_, nullptr, nullptr);
                if (client >= 0) {
                    ++accepted_;
                    clients_.push_back(client);  // held open, never read or written
                }
            }
        });
    }
    ~SilentListener() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        for (int c : clients_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::vector<int> clients_;
    std::thread worker_;
};

enum class Setup { NOTHING_LISTENING, SILENT_LISTENER, MALFORMED_URL };

struct OfflineCase {
    const char* name;
    Setup setup;
    std::vector<std::string> toastPrefixes;  // the toasts shown, in order
    // Whether the rank request's failure is in the log; nullopt: it may still be waiting when
    // the run ends (the transport gives up after 10 s). A score is submitted and its rank asked
    // only once the sign-in has settled the player's id, which never happens when nothing
    // answers it.
    std::optional<bool> rankFailureLogged;
};
void PrintTo(const OfflineCase& c, std::ostream* out) {
    *out << c.name;
}

const OfflineCase kOfflineCases[] = {
    {"NothingListening", Setup::NOTHING_LISTENING, {}, false},
    // The requests wait for an answer until the run ends: nothing fails that a player sees.
    {"SilentListener", Setup::SILENT_LISTENER, {}, std::nullopt},
    // Port 99999 does not exist: the roots cannot be made, and the ad network has no server.
    // Nor is there an identity endpoint, so the local id stands and the rank is asked.
    {"MalformedUrl",
     Setup::MALFORMED_URL,
     {"DATABASE init failed! ", "STORAGE init failed! ", "ADMOB init failed! "},
     true},
};

class OfflineE2E : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineE2E, PlaysAndEndsOnItsOwn) {
    const OfflineCase& c = GetParam();
    std::unique_ptr<SilentListener> silent;
    std::unique_ptr<RefusedPort> nobody;
    std::string url;
    switch (c.setup) {
        case Setup::NOTHING_LISTENING:
            nobody = std::make_unique<RefusedPort>();
            ASSERT_GT(nobody->Port(), 0);
            url = nobody->Url();
            break;
        case Setup::SILENT_LISTENER:
            silent = std::make_unique<SilentListener>();
            ASSERT_GT(silent->Port(), 0);
            url = "http://127.0.0.1:" + std::to_string(silent->Port());
            break;
        case Setup::MALFORMED_URL:
            url = "http://127.0.0.1:99999";
            break;
    }
    Game game(kPlayer);
    GameOptions options;
    options.frames = 180;
    options.realtime = true;
    options.serverUrl = url;
    // A scene change sends a leaderboard request and a play's counters and events.
    options.script = "60 tap NextSceneButton\n";
    GameResult run = game.Run(options);
    ASSERT_TRUE(run.exitCode) << "the game did not end on its own";
    EXPECT_EQ(*run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["frame"], 180);
    EXPECT_EQ(report["scene"].is_string(), true);
    EXPECT_EQ(report["timesPlayed"], 1);
    EXPECT_EQ(report["rank"], nullptr);
    EXPECT_EQ(report["hasFeatures"], false);

    const std::vector<std::string> toasts = Toasts(report);
    ASSERT_EQ(toasts.size(), c.toastPrefixes.size()) << report["toasts"].dump();
    for (std::size_t i = 0; i < toasts.size(); ++i)
        EXPECT_EQ(toasts[i].rfind(c.toastPrefixes[i], 0), 0u) << toasts[i];
    if (c.rankFailureLogged) {
        EXPECT_EQ(run.log.find("GetRankAsync Failed!: ") != std::string::npos, *c.rankFailureLogged)
            << run.log;
    }
    if (silent) {
        EXPECT_GT(silent->Accepted(), 0);
    }
}

// The server comes up while the game plays: the features, the census listeners and a new rank
// request reach it without a restart of the game.
TEST(OfflineE2E, ReachesAServerThatComesUpLater) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    server.PutApp("tobrack", "/Settings/Features/ExplosionFactor", {{"Value", 2.5}});
    server.Stop();

    Game game(kPlayer);
    GameOptions options;
    // The explosion button shows once a retry of the feature read gets through (the third comes
    // 7 s after the first try; on a loaded machine a later one may be needed). The secondary
    // buttons hide by themselves ten seconds in, so the script hides them first, waits, shows
    // them, asks for a new rank and gives its answer four seconds.
    options.frames = 2400;
    options.realtime = true;
    options.serverUrl = server.Origin();
    options.script =
        "590 tap MenuButton\n"
        "600 wait ExplosionEventButton\n"
        "610 tap MenuButton\n"
        "620 tap LeaderBoardButton\n"
        "630 tap ExplosionEventButton\n"
        "870 end\n";
    ASSERT_TRUE(game.Start(options));
    // Let the game start and find nobody there before the server is back on its port: its
    // first request is the sign-in.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile(game.DataDir() / "log.txt")
                   .find("sign-in at " + server.Origin() + " failed") != std::string::npos;
    })) << "the game's first sign-in did not fail";
    ASSERT_TRUE(server.Start());
    GameResult run = game.Finish();
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    EXPECT_TRUE(Toasts(report).empty()) << report["toasts"].dump();
    EXPECT_EQ(report["hasFeatures"], true);
    EXPECT_EQ(report["explosionFactor"], 2.5);
    EXPECT_EQ(report["banner"], "Explosion power : x2.5");
    EXPECT_EQ(report["rank"], 1);
    // Both census listeners delivered once when they got through: two in each database.
    EXPECT_EQ(server.GetApp("rest", "/Users/ActiveUsers"), 2);
    EXPECT_EQ(server.GetApp("tobrack", "/Users/ActiveUsers"), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, OfflineE2E, ::testing::ValuesIn(kOfflineCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
