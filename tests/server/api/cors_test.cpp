// Cross-origin answers: preflights for every route, the allow and expose headers on answers
// and event streams, and nothing for origins the operator did not list.

#include "server/api/cors.h"

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// CorsHeaders takes the allowed origins, the request's Origin and whether the request is a
// preflight. The allowed methods are expected for a preflight and absent from an ordinary answer.
TEST(CorsHeadersTest, OnlyListedOriginsAreAnsweredAndAnyNeverWithCredentials) {
    const std::vector<std::string> listed = {"https://play.example.com"};
    const std::vector<std::string> any = {"*"};
    // Returns a marker for a missing header, which tells it apart from an empty one and contains
    // none of the names searched for below.
    auto find = [](const HeaderList& h, const std::string& name) {
        for (const auto& [k, v] : h)
            if (k == name) return v;
        return std::string("(none)");
    };
    HeaderList h = CorsHeaders(listed, "https://play.example.com", false);
    EXPECT_EQ(find(h, "Access-Control-Allow-Origin"), "https://play.example.com");
    EXPECT_EQ(find(h, "Access-Control-Allow-Credentials"), "true");
    // Scripts in a browser can read ETag across origins only if the answer exposes it.
    EXPECT_NE(find(h, "Access-Control-Expose-Headers").find("ETag"), std::string::npos);
    EXPECT_EQ(find(h, "Access-Control-Allow-Methods"), "(none)");
    // An unlisted origin, a request without an origin and an empty list each yield no headers at
    // all, even for a preflight.
    EXPECT_TRUE(CorsHeaders(listed, "https://evil.example.com", true).empty());
    EXPECT_TRUE(CorsHeaders(listed, "", true).empty());
    EXPECT_TRUE(CorsHeaders({}, "https://play.example.com", true).empty());
    h = CorsHeaders(any, "https://anyone.example", true);
    EXPECT_EQ(find(h, "Access-Control-Allow-Origin"), "*");
    // Browsers reject a wildcard origin combined with credentials, so the header has to be absent
    // here.
    EXPECT_EQ(find(h, "Access-Control-Allow-Credentials"), "(none)");
    for (const char* header :
         {"Authorization", "Content-Type", "If-Match", "X-ETag", "X-Upload-Protocol"})
        EXPECT_NE(find(h, "Access-Control-Allow-Headers").find(header), std::string::npos)
            << header;
    EXPECT_NE(find(h, "Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
}

class CorsTest : public ServerTest {
    void Configure(ServerOptions& o) override { o.corsOrigins = {"http://page.test"}; }
};

TEST_F(CorsTest, PreflightsAnswersAndStreamsCarryTheHeaders) {
    const httplib::Headers page = {{"Origin", "http://page.test"}};
    // The paths belong to different groups of routes; each preflight must get 204 whichever group
    // owns the path.
    for (const char* path : {"/LEADERBOARD.json", "/v0/b/smashwick/o?name=x",
                             "/analytics/v1/events", "/v1/accounts:signUp", "/ext/v1/rank"}) {
        auto r = client->Options(path, page);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 204) << path;
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "http://page.test") << path;
        EXPECT_NE(r->get_header_value("Access-Control-Allow-Headers").find("X-ETag"),
                  std::string::npos);
    }
    auto put = client->Put("/c.json", {{"Origin", "http://page.test"}, {"X-ETag", "true"}}, "1",
                           "application/json");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->get_header_value("Access-Control-Allow-Origin"), "http://page.test");
    EXPECT_NE(put->get_header_value("Access-Control-Expose-Headers").find("ETag"),
              std::string::npos);
    // The tag has to be present as well as exposed, otherwise the expose header would be of no
    // use.
    EXPECT_FALSE(put->get_header_value("ETag").empty());
    auto stranger = client->Get("/c.json", {{"Origin", "http://other.test"}});
    ASSERT_TRUE(stranger);
    // The request still gets an answer; it just lacks the header, and the browser then keeps the
    // answer from the page.
    EXPECT_FALSE(stranger->has_header("Access-Control-Allow-Origin"));

    std::string streamHeader;
    httplib::Client c("127.0.0.1", srv->Port());
    httplib::Headers h = page;
    h.emplace("Accept", "text/event-stream");
    // The first callback runs once the response headers are in and stores the one of interest. The
    // second returns false at the first piece of the body, which cancels the request; an event
    // stream stays open, so Get would otherwise keep waiting.
    c.Get(
        "/c.json", h,
        [&](const httplib::Response& res) {
            streamHeader = res.get_header_value("Access-Control-Allow-Origin");
            return true;
        },
        [](const char*, std::size_t) { return false; });
    EXPECT_EQ(streamHeader, "http://page.test");
}

}  // namespace
}  // namespace server::testing
