// Analytics batching and the house-ad network against the in-process server.
#include <gtest/gtest.h>

#include <fstream>

#include "cloud/ad_network.h"
#include "cloud/analytics.h"
#include "cloud/json.h"
#include "cloud/storage.h"
#include "engine/platform/png.h"
#include "test_support.h"

namespace cloud {
namespace {

using testing_support::Await;
using testing_support::PumpUntil;

// Drives the analytics client, the ad network and file storage against a real server started in a
// fresh folder for each test. Requests go out over loopback; the results are then read back
// through the server's admin endpoint, the client's queue count or the callbacks. Tests that take
// the server away keep `options`, whose stored port brings the next server back at the same
// origin, so a client made earlier still reaches it. Flush and upload results are waited for
// directly, while ad callbacks arrive only as PumpUntil drains the main-thread queue.
class ServicesTest : public testing_support::ServerTest {
  protected:
    nlohmann::json ReadEvents(const std::string& name) {
        HttpRequest r;
        r.url = server->Origin() + "/analytics/v1/events?name=" + PercentEncodeName(name);
        r.headers.emplace_back("Authorization", "Bearer " + options.adminToken);
        // Await blocks this thread without draining the main-thread queue, so this relies on Send
        // answering from elsewhere.
        auto resp = Await<HttpResponse>([&](std::function<void(const HttpResponse&)> done) {
            DefaultTransport()->Send(r, [done](HttpResponse x) { done(x); });
        });
        EXPECT_EQ(resp.status, 200) << resp.Describe();
        auto j = ParseJson(resp.body);
        // A body that does not parse becomes a null value, whose size is 0 and which counts as
        // empty; the status check above is what tells that apart from a server holding no such
        // events.
        return j ? *j : nlohmann::json();
    }
    static std::string PercentEncodeName(const std::string& s) {
        std::string out;
        // Replaces spaces alone, so "Next Scene" becomes "Next%20Scene". Names with other
        // characters that are special in a query, such as & or %, would need more than this.
        for (char c : s) out += c == ' ' ? std::string("%20") : std::string(1, c);
        return out;
    }
};

TEST_F(ServicesTest, AnalyticsPostsBatchesWithUserAndScreen) {
    AnalyticsOptions o;
    o.flushInterval = std::chrono::hours(1);  // only a full batch or Flush sends
    o.batchSize = 3;
    auto a = Analytics::FromUrl(server->Origin(), o);
    ASSERT_TRUE(a) << a.ErrorMessage();
    Analytics analytics = a.Value();
    analytics.SetUserId("user-1");
    analytics.SetUserProperty("sessions", "4");
    analytics.SetCurrentScreen("World", "World");
    analytics.LogEvent("Next Scene", "user-1", "user-1");
    analytics.LogEvent("Next Scene", "user-1", "user-1");
    analytics.LogEvent("Reload Scene", "userID", "user-1");  // the third fills the batch
    // Waits without calling Flush: with an hour between timed sends, the queue can empty here only
    // because the third event filled the batch.
    ASSERT_TRUE(PumpUntil([&] { return analytics.Queued() == 0; }));
    analytics.LogEvent("SceneUploaded", "user-1", "user-1");
    EXPECT_TRUE(analytics.Flush(std::chrono::seconds(30)));

    auto next = ReadEvents("Next Scene");
    // Two and not three, since the query picks by name and the third event was "Reload Scene".
    // Being an ASSERT, it also ends the test before an empty result is indexed.
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0]["userId"], "user-1");
    EXPECT_EQ(next[0]["screen"], "World");
    // The second and third arguments of LogEvent come back as one parameter's name and value; the
    // doubled braces build an object with one member.
    EXPECT_EQ(next[0]["params"], nlohmann::json({{"user-1", "user-1"}}));
    EXPECT_EQ(ReadEvents("SceneUploaded").size(), 1u);
}

TEST_F(ServicesTest, AnalyticsKeepsEventsWhileTheServerIsAway) {
    AnalyticsOptions o;
    o.flushInterval = std::chrono::hours(1);
    o.batchSize = 100;
    // With a batch size of 100, the bound of 3 is reached long before a full batch could send
    // anything by itself.
    o.maxQueued = 3;
    auto a = Analytics::FromUrl(server->Origin(), o);
    ASSERT_TRUE(a);
    Analytics analytics = a.Value();
    analytics.SetUserId("u");
    // One request answered first, so the server surely listens before it goes away.
    analytics.LogEvent("warmup", "u", "u");
    ASSERT_TRUE(analytics.Flush(std::chrono::seconds(30)));
    server->Stop();
    server.reset();
    for (const char* name : {"e1", "e2", "e3", "e4"}) analytics.LogEvent(name, "u", "u");
    // A failed flush reports false and leaves the events queued. Of the four logged, e1 was pushed
    // out by e4, so e2 to e4 remain.
    EXPECT_FALSE(analytics.Flush(std::chrono::seconds(30)));
    EXPECT_EQ(analytics.Queued(), 3u);  // bounded: the oldest went
    StartServer();
    EXPECT_TRUE(analytics.Flush(std::chrono::seconds(30)));
    EXPECT_TRUE(ReadEvents("e1").empty());
    EXPECT_EQ(ReadEvents("e4").size(), 1u);
}

// Events logged before the player's id settled go out under the settled one, and a batch the
// server refuses for its content is dropped instead of holding back every later event.
TEST_F(ServicesTest, AnalyticsRestampsQueuedEventsAndDropsARefusedBatch) {
    AnalyticsOptions o;
    o.flushInterval = std::chrono::hours(1);
    o.batchSize = 100;
    auto a = Analytics::FromUrl(server->Origin(), o);
    ASSERT_TRUE(a);
    Analytics analytics = a.Value();
    analytics.SetUserId("local-id");
    analytics.LogEvent("early", "", "");
    // Changes the id while "early" is still queued, so the id must be stamped when the batch is
    // sent, not when the event is logged.
    analytics.SetUserId("signed-in-uid");
    EXPECT_TRUE(analytics.Flush(std::chrono::seconds(30)));
    auto early = ReadEvents("early");
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0]["userId"], "signed-in-uid");

    analytics.LogEvent(std::string(2000, 'x'), "", "");  // a name the server never takes
    // The result is left unchecked on purpose: what counts is that the queue is empty afterwards,
    // or the refused event would go out again with "later".
    analytics.Flush(std::chrono::seconds(30));
    EXPECT_EQ(analytics.Queued(), 0u);
    analytics.LogEvent("later", "", "");
    EXPECT_TRUE(analytics.Flush(std::chrono::seconds(30)));
    EXPECT_EQ(ReadEvents("later").size(), 1u);
}

// Events the server could not take before the quit go into the keep file and out with the next
// client's first batch, under the id it sends them as; lines that are not events are skipped.
TEST_F(ServicesTest, AnalyticsKeepsWhatIsLeftForTheNextStart) {
    AnalyticsOptions o;
    o.flushInterval = std::chrono::hours(1);
    o.batchSize = 100;
    o.keepFile = folder / "kept.jsonl";
    {
        auto a = Analytics::FromUrl(server->Origin(), o);
        ASSERT_TRUE(a);
        Analytics analytics = a.Value();
        analytics.SetUserId("u");
        analytics.LogEvent("warmup", "u", "u");
        ASSERT_TRUE(analytics.Flush(std::chrono::seconds(30)));
        // With nothing queued, keeping returns 0 and creates no file.
        EXPECT_EQ(analytics.KeepQueued(), 0u);
        EXPECT_FALSE(std::filesystem::exists(o.keepFile));
        server->Stop();
        server.reset();
        // Set on the first client only. The second never sets a screen, so finding "World" there
        // shows that the screen travels in the keep file, while the user id is replaced at
        // sending.
        analytics.SetCurrentScreen("World", "World");
        analytics.LogEvent("offline 1", "u", "u");
        analytics.LogEvent("offline 2", "u", "u");
        EXPECT_FALSE(analytics.Flush(std::chrono::seconds(30)));
        EXPECT_EQ(analytics.KeepQueued(), 2u);
    }
    // Appends, so the two kept events stay in front. The four added lines each fail differently:
    // no JSON, an array, a name that is not a string, and a blank line.
    std::ofstream(o.keepFile, std::ios::app) << "not json\n[1, 2]\n{\"name\": 3}\n\n";

    StartServer();
    auto a = Analytics::FromUrl(server->Origin(), o);
    ASSERT_TRUE(a);
    Analytics next = a.Value();
    EXPECT_EQ(next.Queued(), 2u);
    EXPECT_FALSE(std::filesystem::exists(o.keepFile));  // taken, not sent twice by a third start
    next.SetUserId("u-signed-in");
    ASSERT_TRUE(next.Flush(std::chrono::seconds(30)));
    for (const char* name : {"offline 1", "offline 2"}) {
        auto events = ReadEvents(name);
        // Exactly one of each: the kept events were neither lost nor sent twice.
        ASSERT_EQ(events.size(), 1u) << name;
        EXPECT_EQ(events[0]["userId"], "u-signed-in");
        EXPECT_EQ(events[0]["screen"], "World");
    }
}

// A keep file far larger than the queue's bound is not ours: it is not read, and goes.
TEST_F(ServicesTest, AnalyticsIgnoresAnOversizedKeepFile) {
    AnalyticsOptions o;
    o.flushInterval = std::chrono::hours(1);
    o.keepFile = folder / "kept.jsonl";
    {
        std::ofstream out(o.keepFile);
        const std::string line = R"({"name": "x", "time": 1, "userId": "u"})";
        // 200000 lines of 39 characters and a newline make about 8 MB. Each line is well-formed
        // with a string name, so an empty queue below comes from the size and not from skipped
        // lines.
        for (int i = 0; i < 200000; ++i) out << line << "\n";
    }
    auto a = Analytics::FromUrl(server->Origin(), o);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Value().Queued(), 0u);
    EXPECT_FALSE(std::filesystem::exists(o.keepFile));
}

TEST_F(ServicesTest, AdNetworkWithoutAdsHasNoFill) {
    auto net = AdNetwork::Initialise("app-1", server->Origin());
    ASSERT_TRUE(net) << net.ErrorMessage();
    auto ad = net.Value()->CreateInterstitial("unit-1");
    std::string failure;
    // The callbacks are, in order, loaded, failed, opened and closed; those not needed may be
    // null.
    ad->SetCallbacks({nullptr, [&](const std::string& e) { failure = e; }, nullptr, nullptr});
    ad->Load();
    ASSERT_TRUE(PumpUntil([&] { return !failure.empty(); }));
    EXPECT_EQ(failure, "no fill");
    EXPECT_FALSE(ad->IsLoaded());
    EXPECT_FALSE(ad->Show());
    // An empty app id and an address that is no URL are both refused at once, before any ad is
    // asked for.
    EXPECT_FALSE(AdNetwork::Initialise("", server->Origin()));
    EXPECT_FALSE(AdNetwork::Initialise("app", "nowhere"));
}

TEST_F(ServicesTest, HouseAdLoadsShowsAndCloses) {
    auto picture = folder / "promo.png";
    auto png = engine::EncodePng(engine::Image(4, 3));
    ASSERT_TRUE(png);
    std::string pngBytes(png.Value().begin(), png.Value().end());
    std::ofstream(picture, std::ios::binary) << pngBytes;
    auto storage = Storage::FromUrl(server->Origin() + "/v0/b/" + options.bucket);
    ASSERT_TRUE(storage);
    auto up = Await<StorageResult>([&](StorageCallback d) {
        storage.Value()
            .Root()
            .Child("ads/promo.png")
            .PutFileAsync(picture, "image/png", {}, nullptr, d);
    });
    ASSERT_TRUE(up.ok) << up.error;
    // Written straight into the running server's data folder, after the upload, so the picture it
    // names already exists. The temporary stream closes at the end of the statement, which puts
    // the whole file on disk before Load asks for it.
    std::ofstream(options.dataDir / "ads.json")
        << R"([{"image": "ads/promo.png", "text": "Try our other game", "link": "https://example.org/app"}])";

    auto net = AdNetwork::Initialise("app-1", server->Origin()).Value();
    auto ad = net->RewardedVideo("unit-r");
    EXPECT_EQ(net->RewardedVideo("unit-r"), ad);  // one shared rewarded-video object
    std::vector<std::string> events;
    ad->SetCallbacks({[&] { events.push_back("loaded"); },
                      [&](const std::string& e) { events.push_back("failed " + e); },
                      [&] { events.push_back("opened"); }, [&] { events.push_back("closed"); }});
    ad->Load();
    // Stops at whichever event comes first, so a failed load shows its message in the next check
    // instead of running into the time limit.
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
    ASSERT_EQ(events[0], "loaded");
    AdContent content = ad->Content();
    EXPECT_EQ(content.text, "Try our other game");
    EXPECT_EQ(content.link, "https://example.org/app");
    EXPECT_EQ(std::string(content.image.begin(), content.image.end()), pngBytes);

    EXPECT_TRUE(ad->Show());
    EXPECT_EQ(net->Showing(), ad);
    EXPECT_FALSE(ad->Show());  // already on screen
    ad->Load();                // the next one is asked for at once, but waits for the close
    // Loading during the show changes neither state nor content; the player still sees the ad that
    // was opened.
    EXPECT_EQ(ad->State(), AdState::SHOWING);
    EXPECT_EQ(ad->Content().text, "Try our other game");
    ad->Close();
    // Checked before the queue is drained again: Close frees the screen at once.
    EXPECT_EQ(net->Showing(), nullptr);
    // The fourth event is the second "loaded", from the Load called during the show, and it must
    // come after "closed".
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (std::vector<std::string>{"loaded", "opened", "closed", "loaded"}));
    EXPECT_TRUE(ad->IsLoaded());
}

}  // namespace
}  // namespace cloud
