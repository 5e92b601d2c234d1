// Conformance of the database REST endpoints, as tables of scenarios.

#include <fstream>
#include <set>

#include "tests/server/test_server.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server::testing {
namespace {

// Percent-encodes each byte that is not a letter or digit, so that quotes, dollars and slashes
// survive in a query string: "m/n" with its quotes becomes %22m%2Fn%22.
std::string Encode(const std::string& text) {
    std::string out;
    // Room for the percent sign, two hex digits and the closing zero.
    char buffer[4];
    // The bytes must be unsigned: isalnum is undefined for negative values, and a negative char
    // would print as more than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

class DatabaseApiTest : public ServerTest {
protected:
    // The order the server sorts children in, read through growing limitToFirst windows (the
    // answer itself is an unordered object).
    std::vector<std::string> OrderOf(const std::string& path, const std::string& orderBy,
                                     std::size_t count) {
        std::vector<std::string> order;
        std::set<std::string> seen;
        // Each window is one child longer than the last, so the key not seen before is the next in
        // order. With the order c, b, a the windows are {c}, {b,c}, {a,b,c}, which append c, then
        // b, then a. This costs one request for each child.
        for (std::size_t k = 1; k <= count; ++k) {
            // The export format matters: integer-like keys could otherwise be rendered as an
            // array, which has no keys to read.
            Json page = GetJson(path + "?format=export&orderBy=" + Encode(orderBy) +
                                "&limitToFirst=" + std::to_string(k));
            for (auto it = page.begin(); it != page.end(); ++it)
                if (seen.insert(it.key()).second) order.push_back(it.key());
        }
        return order;
    }
};

// The query cases run twice: scanning the whole node, and from indexes the rules name on every
// order they ask for, which must answer the same.
class QueryApiTest : public DatabaseApiTest, public ::testing::WithParamInterface<bool> {
protected:
    void Configure(ServerOptions&) override {
        // The parameter is false for the scanning run, which goes without a rules file.
        if (!GetParam()) return;
        // Opening an ofstream does not create directories, so the write below would fail silently
        // without this.
        std::filesystem::create_directories(dir / "rules");
        // The indexes cover each orderBy of the query tests apart from $key. An order added to
        // those tests needs an entry here, or the Indexed run will not exercise an index for it.
        std::ofstream(dir / "rules" / "game.json") << R"({"rules": {".read": true, ".write": true,
            "q": {".indexOn": [".value", ".priority", "score", "m/n"]},
            "scores": {".indexOn": ["s"]}}})";
    }
};

// Bool() supplies false and true, and the lambda turns them into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(ScannedAndIndexed, QueryApiTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Indexed" : "Scanned"; });

struct OrderCase {
    const char* name;
    const char* seed;  // export form, PUT at /q
    const char* orderBy;
    // Lists all the children of the seed, since its size also sets how many windows OrderOf reads.
    std::vector<std::string> expected;
};

// Values sort as false, true, numbers, strings, objects. The three children equal to 5 tie and
// fall back to key order, where the integer-like "9" precedes "i" and "j". A missing child sorts
// before the rest: under "m/n", c holds the plain number 3 at m, so it has no n and comes first.
TEST_P(QueryApiTest, OrdersChildrenByKeyValueChildAndPriority) {
    // In the first case "1" and "01" are both the number 1 and the shorter goes first. 2147483648
    // is one more than a signed 32-bit integer can hold, so it sorts as text, after "-" and before
    // "a".
    const OrderCase cases[] = {
        {"integer-like keys first, then code points",
         R"({"b":1,"10":1,"a":1,"2":1,"01":1,"1":1,"-5":1,"-10":1,"2147483648":1,"-":1})",
         "\"$key\"", {"-10", "-5", "1", "01", "2", "10", "-", "2147483648", "a", "b"}},
        {"value order across types, ties by key",
         R"({"s":"abc","o":{"x":1},"t":true,"f":false,"i":5,"d":2.5,"neg":-1,"S":"Abd","j":5,"9":5})",
         "\"$value\"", {"f", "t", "neg", "d", "9", "i", "j", "S", "s", "o"}},
        {"child order with missing children first",
         R"({"a":{"score":3},"b":{"score":1},"c":{"other":1},"d":{"score":"x"},"e":{"score":true}})",
         "\"score\"", {"c", "e", "b", "a", "d"}},
        {"deep child order", R"({"a":{"m":{"n":2}},"b":{"m":{"n":1}},"c":{"m":3}})", "\"m/n\"",
         {"c", "b", "a"}},
        {"priority order: none, numbers, strings",
         R"({"a":{".value":1,".priority":5},"b":{".value":1,".priority":"x"},"c":1,
             "d":{".value":1,".priority":2},"e":{"z":1,".priority":3},"f":{".value":1,".priority":2}})",
         "\"$priority\"", {"c", "d", "f", "e", "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A PUT replaces the whole node, so no child of the previous case remains.
        PutJson("/q.json", Json::parse(c.seed));
        EXPECT_EQ(OrderOf("/q.json", c.orderBy, c.expected.size()), c.expected);
    }
}

struct FilterCase {
    const char* query;
    // A set, because the answer is an unordered object; these cases check which children are
    // selected, not their order.
    std::set<std::string> expected;
};

TEST_P(QueryApiTest, FiltersAndLimitsSelectTheRightChildren) {
    // Ordered by s the children run f, a, b, c, d, e: f has no s and comes first, b and c tie at
    // 2, and the string of e follows the numbers.
    PutJson("/scores.json", Json::parse(R"({"a":{"s":1},"b":{"s":2},"c":{"s":2},"d":{"s":3},
        "e":{"s":"x"},"f":{"t":0}})"));
    // A second value after the comma is a key that splits a tie: startAt=2,"c" skips b although b
    // also holds 2. Without the key, startAfter=2 passes over both b and c. endAt and endBefore
    // keep f, because a missing s lies below any number. A limitToLast counts from the end of the
    // filtered range: 1 to 2 holds a, b, c, and the last two are b and c.
    const FilterCase cases[] = {
        {"orderBy=\"s\"&startAt=2", {"b", "c", "d", "e"}},
        {"orderBy=\"s\"&startAt=2,\"c\"", {"c", "d", "e"}},
        {"orderBy=\"s\"&endAt=2,\"b\"", {"f", "a", "b"}},
        {"orderBy=\"s\"&startAfter=2", {"d", "e"}},
        {"orderBy=\"s\"&startAfter=2,\"b\"", {"c", "d", "e"}},
        {"orderBy=\"s\"&endBefore=2", {"f", "a"}},
        {"orderBy=\"s\"&endBefore=2,\"c\"", {"f", "a", "b"}},
        {"orderBy=\"s\"&equalTo=2", {"b", "c"}},
        {"orderBy=\"s\"&equalTo=\"x\"", {"e"}},
        {"orderBy=\"s\"&startAt=1&endAt=2&limitToLast=2", {"b", "c"}},
        {"orderBy=\"s\"&limitToFirst=2", {"f", "a"}},
        {"orderBy=\"s\"&limitToLast=1", {"e"}},
        {"orderBy=\"s\"&limitToFirst=0", {}},
        {"orderBy=\"$key\"&startAt=\"b\"&endAt=\"d\"", {"b", "c", "d"}},
        {"orderBy=\"$key\"&limitToLast=2", {"e", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Json page = GetJson("/scores.json?" + std::string(c.query));
        std::set<std::string> keys;
        // An empty selection need not come back as an object; anything else leaves the set empty,
        // as the limit of 0 expects.
        if (page.is_object())
            for (auto it = page.begin(); it != page.end(); ++it) keys.insert(it.key());
        EXPECT_EQ(keys, c.expected) << page.dump();
    }
}

// One request and what it must answer; `then` optionally reads a path afterwards.
struct Scenario {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    int status;
    const char* expected;  // JSON text, or null to skip the body check
    // Set together with thenExpected, whose text is parsed whenever this path is given.
    const char* thenPath = nullptr;
    const char* thenExpected = nullptr;
};

// The rows run in order against one server and build on each other. The counter goes from missing
// to 2, to 5, to 5.5, and must still be 5.5 after the refused server value; the priority put on
// /p.json is there for a later row to clear. Moving or removing a row can break those after it.
TEST_F(DatabaseApiTest, AnswersRequestsAsTheProtocolSays) {
    // Index keys turn into an array when there are few holes: 0 and 2 fill two of three places and
    // give an array with a null, while 0 and 5 fill two of six and stay an object.
    const Scenario scenarios[] = {
        {"array with a hole", "PUT", "/arr.json", R"({"0":"a","2":"c"})", 200, R"(["a",null,"c"])",
         "/arr.json", R"(["a",null,"c"])"},
        {"sparse object stays an object", "PUT", "/arr.json", R"({"0":"a","5":"f"})", 200,
         R"({"0":"a","5":"f"})"},
        {"leading zero is not an index", "PUT", "/arr.json", R"({"0":"a","01":"b"})", 200,
         R"({"0":"a","01":"b"})"},
        {"export never renders arrays", "PUT", "/arr.json", R"(["x","y"])", 200, R"(["x","y"])",
         "/arr.json?format=export", R"({"0":"x","1":"y"})"},
        {"nulls and empty objects vanish", "PUT", "/n.json", R"({"a":null,"b":{},"c":{"d":null},"e":1})",
         200, R"({"e":1})", "/n.json", R"({"e":1})"},
        {"int64 stays exact", "PUT", "/big.json", "9223372036854775807", 200,
         "9223372036854775807", "/big.json", "9223372036854775807"},
        {"shallow lists children", "PUT", "/sh.json", R"({"a":{"b":1},"c":2})", 200, nullptr,
         "/sh.json?shallow=true", R"({"a":true,"c":2})"},
        {"priority leaf in export", "PUT", "/p.json", R"({".value":3,".priority":1.5})", 200, "3",
         "/p.json?format=export", R"({".value":3,".priority":1.5})"},
        {"priority path read", "PUT", "/p2.json", R"({"a":1,".priority":"z"})", 200, nullptr,
         "/p2/.priority.json", R"("z")"},
        {"put without priority clears it", "PUT", "/p.json", "4", 200, "4", "/p.json?format=export",
         "4"},
        {"priority on an absent node is discarded", "PUT", "/none/.priority.json", "5", 200, nullptr,
         "/none.json?format=export", "null"},
        {"timestamp server value", "PUT", "/ts.json", R"({".sv":"timestamp"})", 200, nullptr},
        {"increment of a missing counter", "PUT", "/cnt.json", R"({".sv":{"increment":2}})", 200, "2"},
        {"increment of an integer stays integer", "PUT", "/cnt.json", R"({".sv":{"increment":3}})",
         200, "5"},
        {"increment by a double", "PUT", "/cnt.json", R"({".sv":{"increment":0.5}})", 200, "5.5"},
        {"unknown server value", "PUT", "/cnt.json", R"({".sv":"nope"})", 400, nullptr, "/cnt.json",
         "5.5"},
        {"malformed JSON", "PUT", "/bad.json", "{\"a\":", 400, nullptr},
        {"NaN is not JSON", "PUT", "/bad.json", "NaN", 400, nullptr},
        {"overflowing number", "PUT", "/bad.json", "1e400", 400, nullptr},
        {"key with a dot", "PUT", "/bad.json", R"({"a.b":1})", 400, nullptr, "/bad.json", "null"},
        {"key with a dollar in the path", "PUT", "/a$b.json", "1", 400, nullptr},
        {"key starting with a dot", "PUT", "/bad.json", R"({".x":1})", 400, nullptr},
        {"control character in a key", "PUT", "/bad.json", "{\"a\\u007f\":1}", 400, nullptr},
        {".value with siblings", "PUT", "/bad.json", R"({".value":1,"a":2})", 400, nullptr},
        {"bad priority type", "PUT", "/bad.json", R"({"a":1,".priority":true})", 400, nullptr},
        {"query without orderBy", "GET", "/scores.json?limitToFirst=2", "", 400,
         R"({"error":"orderBy must be defined when other query parameters are defined"})"},
        {"bad limit", "GET", "/x.json?orderBy=\"$key\"&limitToFirst=-1", "", 400, nullptr},
        {"path without .json", "GET", "/x", "", 404, nullptr},
        {"delete answers null", "DELETE", "/arr.json", "", 200, "null", "/arr.json", "null"},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The parentheses of GetJson and Send hide no retry: one row is one request, and its
        // answer is judged before the follow-up read.
        auto r = Send(s.method, s.path, s.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, s.status) << r->body;
        if (s.expected) {
            // Both texts are parsed first, so spacing and the order of members do not count. A
            // body that is not JSON compares unequal.
            EXPECT_EQ(Json::parse(r->body, nullptr, false), Json::parse(s.expected));
        }
        // Refusals must carry an error member. The 404 for a path without .json is exempt, as it
        // promises nothing about its body.
        if (s.status >= 400 && s.status != 404) {
            EXPECT_TRUE(Json::parse(r->body, nullptr, false).contains("error")) << r->body;
        }
        if (s.thenPath) {
            EXPECT_EQ(GetJson(s.thenPath), Json::parse(s.thenExpected)) << s.thenPath;
        }
    }
}

TEST_F(DatabaseApiTest, PatchWritesPathsAndRejectsOverlaps) {
    PutJson("/u.json", Json::parse(R"({"a":{"x":1,"y":2},"b":3})"));
    // One patch mixes a deep path, a new child, a removal by null and a priority. The child y is
    // not named, so it must survive.
    auto r = Send("PATCH", "/u.json", R"({"a/x":10,"c":{"d":4},"b":null,"a/.priority":7})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(GetJson("/u.json?format=export"),
              Json::parse(R"({"a":{"x":10,"y":2,".priority":7},"c":{"d":4}})"));
    // The bodies fail in turn because one path lies inside another, because a/b and a//b are the
    // same path once the empty segment is dropped, because the body is not an object, and because
    // a key holds a dollar sign.
    for (const char* body : {R"({"a":1,"a/b":2})", R"({"a/b":1,"a//b":2})", R"([1])", R"({"a$":1})"}) {
        SCOPED_TRACE(body);
        auto bad = Send("PATCH", "/u.json", body);
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400);
    }
    // The tree is as the good patch left it, so a refused patch writes none of its paths.
    EXPECT_EQ(GetJson("/u.json"), Json::parse(R"({"a":{"x":10,"y":2},"c":{"d":4}})"));
}

TEST_F(DatabaseApiTest, RemovingTheLastChildRemovesTheParentAndItsPriority) {
    PutJson("/r.json", Json::parse(R"({"p":{"only":1,".priority":4},"keep":1})"));
    // With its one child gone, p is empty and disappears, priority included.
    ASSERT_EQ(Send("DELETE", "/r/p/only.json")->status, 200);
    EXPECT_EQ(GetJson("/r.json?format=export"), Json::parse(R"({"keep":1})"));
    PutJson("/r/p/new.json", 2);
    // The recreated node has no priority; the old 4 must not come back with it.
    EXPECT_EQ(GetJson("/r/p.json?format=export"), Json::parse(R"({"new":2})"));
    // A leaf under a former leaf turns it into an object.
    PutJson("/r/keep/deeper.json", 3);
    EXPECT_EQ(GetJson("/r/keep.json"), Json::parse(R"({"deeper":3})"));
}

TEST_F(DatabaseApiTest, ConditionalWritesUseEtags) {
    httplib::Headers etag = {{"X-ETag", "true"}};
    // The tag null_etag stands for an absent node, so this write means create if nothing is there.
    // Sent again it must fail.
    auto create = Send("PUT", "/c.json", "1", {{"if-match", "null_etag"}});
    ASSERT_EQ(create->status, 200);
    auto again = Send("PUT", "/c.json", "9", {{"if-match", "null_etag"}});
    EXPECT_EQ(again->status, 412);
    // A failed condition answers with the current value and its tag, which is all a client needs
    // to try again. The tag comes even though this request did not ask for one with X-ETag.
    EXPECT_EQ(again->body, "1");
    auto read = Send("GET", "/c.json", "", etag);
    std::string tag = read->get_header_value("ETag");
    EXPECT_EQ(tag, again->get_header_value("ETag"));
    auto ok = Send("PUT", "/c.json", "2", {{"if-match", tag}, {"X-ETag", "true"}});
    EXPECT_EQ(ok->status, 200);
    // The tag follows the content, so the one read earlier is now stale for both PUT and DELETE.
    EXPECT_NE(ok->get_header_value("ETag"), tag);
    auto stale = Send("PUT", "/c.json", "3", {{"if-match", tag}});
    EXPECT_EQ(stale->status, 412);
    EXPECT_EQ(stale->body, "2");
    auto staleDelete = Send("DELETE", "/c.json", "", {{"if-match", tag}});
    EXPECT_EQ(staleDelete->status, 412);
    EXPECT_EQ(GetJson("/c.json"), 2);
    EXPECT_EQ(Send("GET", "/absent.json", "", etag)->get_header_value("ETag"), "null_etag");
}

TEST_F(DatabaseApiTest, ConcurrentIncrementsLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            // Each thread has its own client, so the requests reach the server on separate
            // connections and can overlap.
            httplib::Client c("127.0.0.1", srv->Port());
            for (int i = 0; i < 25; ++i)
                c.Put("/counter.json", R"({".sv":{"increment":1}})", "application/json");
        });
    for (auto& t : threads) t.join();
    // 8 threads of 25 increments make 200; two increments that read the same old value would leave
    // the total short.
    EXPECT_EQ(GetJson("/counter.json"), 200);
}

TEST_F(DatabaseApiTest, PushKeysAreTimeOrderedAndUnique) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
        auto r = Send("POST", "/list.json", std::to_string(i));
        ASSERT_EQ(r->status, 200);
        keys.push_back(Json::parse(r->body)["name"].get<std::string>());
        ASSERT_EQ(keys.back().size(), 20u);
    }
    // Keys made in quick succession must still sort in the order of the requests. Equal neighbours
    // would pass this check, so the next line counts the distinct keys.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
    Json list = GetJson("/list.json");
    EXPECT_EQ(list[keys.front()], 0);
    EXPECT_EQ(list[keys.back()], 39);
}

TEST_F(DatabaseApiTest, PrintSilentAndPrettyAndNamespaces) {
    auto silent = Send("PUT", "/s.json?print=silent", R"({"a":1})");
    EXPECT_EQ(silent->status, 204);
    EXPECT_TRUE(silent->body.empty());
    auto pretty = Send("GET", "/s.json?print=pretty");
    EXPECT_NE(pretty->body.find('\n'), std::string::npos);
    // The same path in another namespace is a different node. The value written without a
    // namespace is still found under game, which is therefore the default one.
    PutJson("/s.json?ns=rest", 5);
    EXPECT_EQ(GetJson("/s.json?ns=rest"), 5);
    EXPECT_EQ(GetJson("/s.json?ns=game"), Json::parse(R"({"a":1})"));
    // This test writes nothing to tobrack, so the counter has to be there from the start.
    EXPECT_EQ(GetJson("/.json?ns=tobrack")["ZOR 2"]["Users"]["ActiveUsers"], 0);
}

TEST_F(DatabaseApiTest, OversizedDataIsRejected) {
    // 10u << 20 is 10485760, so the string is one byte over 10 MiB, not counting its quotes.
    std::string longString = "\"" + std::string((10u << 20) + 1, 'x') + "\"";
    EXPECT_EQ(Send("PUT", "/big.json", longString)->status, 400);
    Json deep = 1;
    // Wraps the value in 32 objects. Together with the key deep in the path that makes 33 levels,
    // one more than may be stored.
    for (int i = 0; i < 32; ++i) deep = Json{{"k", deep}};
    EXPECT_EQ(Send("PUT", "/deep.json", deep.dump())->status, 400);
    EXPECT_EQ(GetJson("/deep.json"), nullptr);
    std::string huge(options.maxBodyBytes + 10, ' ');
    // A digit followed by spaces is valid JSON, so the size of the body is the one thing left to
    // refuse.
    huge[0] = '1';
    EXPECT_EQ(Send("PUT", "/huge.json", huge)->status, 400);
}

// The request that used to leave a 40,001-deep node behind, which killed the server at every
// later read of its section (and again after each restart).
TEST_F(DatabaseApiTest, AWriteTooDeepAnywhereIsRefusedAndTheSectionStaysReadable) {
    // A neighbour with a priority, to be read back at the end both plainly and in priority order.
    PutJson("/LEADERBOARD/Destruction/u1.json", Json{{".value", 5}, {".priority", 5}});
    std::string key = "a";
    // Builds a path of 40000 segments. As a single key in a flat object it does not make the JSON
    // itself deep, so the depth has to be counted along the paths of the patch.
    for (int i = 1; i < 40000; ++i) key += "/a";
    auto patched = Send("PATCH", "/LEADERBOARD/Destruction.json", Json{{key, 1}}.dump());
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->status, 400);
    EXPECT_NE(patched->body.find("too deep"), std::string::npos) << patched->body;

    std::string url;
    // Leaves url 31 levels deep, so one more level is the last that fits.
    for (int i = 0; i < 31; ++i) url += "/p";
    EXPECT_EQ(Send("POST", url + ".json", "1")->status, 200);  // the push key is the 32nd
    // Each of the three refused writes would end at level 33: 32 plus a push key, 32 plus q in the
    // body, and 31 plus the two segments of p/q.
    EXPECT_EQ(Send("POST", url + "/p.json", "1")->status, 400);
    EXPECT_EQ(Send("PUT", url + "/p.json", R"({"q": 1})")->status, 400);
    EXPECT_EQ(Send("PATCH", url + ".json", R"({"p/q": 1})")->status, 400);

    // The refused patch left nothing in the section; the earlier neighbour is all there is.
    EXPECT_EQ(GetJson("/LEADERBOARD.json"), Json::parse(R"({"Destruction": {"u1": 5}})"));
    EXPECT_EQ(GetJson("/LEADERBOARD/Destruction.json?orderBy=%22%24priority%22&limitToLast=5"),
              Json::parse(R"({"u1": 5})"));
    EXPECT_EQ(Send("GET", "/health")->status, 200);
}

class FixedNamespacesTest : public ServerTest {
    // With creation on demand turned off, a namespace has to be known to the server beforehand.
    void Configure(ServerOptions& o) override { o.autoCreateNamespaces = false; }
};

TEST_F(FixedNamespacesTest, UnknownNamespaceIsNotFound) {
    auto r = Send("GET", "/.json?ns=other");
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(Json::parse(r->body).contains("error"));
    // The namespace rest is still served, so the setting shuts out unknown names without touching
    // the known ones.
    EXPECT_EQ(Send("GET", "/.json?ns=rest")->status, 200);
}

}  // namespace
}  // namespace server::testing
// clang-format on
