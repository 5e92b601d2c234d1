// The credential holder against a transport that plays a small identity endpoint and a
// database that takes only the tokens it issued.
#include "cloud/auth.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cloud/analytics.h"
#include "cloud/database.h"
#include "cloud/storage.h"
#include "cloud/url.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"
#include "test_support.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace cloud {
namespace {

using std::chrono::milliseconds;
using testing_support::AwaitDb;
using testing_support::PumpFor;
using testing_support::PumpUntil;

// Nothing resolves this host: FakeServer takes the requests in Send and Open. The credential
// holder, the database and the storage share the origin, and the path tells their requests apart.
constexpr const char* kOrigin = "http://identity.test";

// A server in memory with two sides. The identity side issues tokens for sign-up and refresh
// requests; the data side answers every other path with 200 if the request carries a token still
// in the valid set, and with 401 if not. Streams are only recorded, and the test plays the server
// through their callbacks. The test thread and the client's threads both come here, so the private
// state is guarded by the mutex.
class FakeServer : public Transport {
  public:
    struct Seen {
        HttpRequest request;
        std::string token;  // the credential it carried, from the query or the header
        Timers::Clock::time_point at;
    };
    // Shared, so that a test can keep a stream and call its callbacks after the lock is released,
    // even once a newer stream has been opened.
    struct Stream {
        HttpRequest request;
        std::string token;
        StreamCallbacks callbacks;
    };
    // Cancelling changes nothing in the server, so Streams() counts the streams ever opened, not
    // those still open.
    class Handle : public StreamHandle {
      public:
        void Cancel() override {}
    };

    // Answers an identity request instead of the endpoint when it returns one.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> script;
    // Text, as it goes into the JSON answer, in seconds. It is read for each answer, so tests set
    // it before StartAuth.
    std::string expiresIn = "3600";
    bool holdIdentity = false;  // keeps the identity answers until ReleaseIdentity

    // Records the request and works out the answer under the lock, then delivers it through the
    // worker pool. The post is outside the lock, since a callback may send the next request, which
    // needs the same mutex.
    void Send(HttpRequest request, std::function<void(HttpResponse)> done) override {
        std::function<void()> answer;
        {
            std::lock_guard lock(mutex);
            seen.push_back({request, TokenOf(request), Timers::Clock::now()});
            // Worked out now even if the answer is then held, so a held token is already in
            // Issued() and valid before the client hears of it.
            HttpResponse r = Answer(request);
            answer = [done, r] { done(r); };
            if (holdIdentity && IsIdentity(request)) {
                held.push_back(answer);
                return;
            }
        }
        WorkerPool::Shared().Post(answer);
    }
    // Doesn't judge the credential: a stream with a bad token is recorded like any other, and the
    // test decides whether to accept or refuse it.
    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override {
        std::lock_guard lock(mutex);
        auto s = std::make_shared<Stream>();
        // Must come before the move on the next line, which empties the request.
        s->token = TokenOf(request);
        s->request = std::move(request);
        s->callbacks = std::move(callbacks);
        streams.push_back(s);
        return std::make_unique<Handle>();
    }

    void ReleaseIdentity() {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard lock(mutex);
            // Cleared under the same lock as the swap. Otherwise an answer could be held just
            // after the swap and nobody would ever release it.
            holdIdentity = false;
            run.swap(held);
        }
        for (auto& fn : run) WorkerPool::Shared().Post(fn);
    }
    // The database takes none of the tokens issued so far.
    void RevokeAll() {
        // Tokens issued later are valid again and the refresh tokens still work, so one renewal
        // cures this. RefuseEverything is the case a renewal doesn't cure.
        std::lock_guard lock(mutex);
        valid.clear();
    }
    void RefuseEverything() {
        std::lock_guard lock(mutex);
        refuseAll = true;
    }
    // Requests that reached the server, identity requests left out.
    std::vector<Seen> Data() {
        // Returns a copy, as the three other listing methods do for their data, so a test can loop
        // over it while client threads add more requests.
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (!IsIdentity(s.request)) out.push_back(s);
        return out;
    }
    std::vector<Seen> Identity(const char* which) {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (Path(s.request).ends_with(which)) out.push_back(s);
        return out;
    }
    std::size_t Streams() {
        std::lock_guard lock(mutex);
        return streams.size();
    }
    std::shared_ptr<Stream> LatestStream() {
        std::lock_guard lock(mutex);
        // Needs at least one stream, so tests wait on Streams() before they call this.
        return streams.back();
    }
    std::vector<std::string> Issued() {
        std::lock_guard lock(mutex);
        return issued;
    }

  private:
    // Without a query, find gives npos and substr returns the whole URL.
    static std::string Path(const HttpRequest& r) { return r.url.substr(0, r.url.find('?')); }
    static bool IsIdentity(const HttpRequest& r) {
        return Path(r).ends_with("/v1/accounts:signUp") || Path(r).ends_with("/v1/token");
    }
    static std::string TokenOf(const HttpRequest& r) {
        // The header wins over the query. With neither, or with a URL that doesn't parse, the
        // token is empty, and since an empty token is never issued the data side answers 401.
        const std::string bearer = HeaderValue(r.headers, "Authorization");
        if (bearer.rfind("Bearer ", 0) == 0) return bearer.substr(7);
        auto url = ParseUrl(r.url);
        return url ? url.Value().QueryValue("auth") : "";
    }
    static HttpResponse Json(int status, const nlohmann::json& body) {
        HttpResponse r;
        r.status = status;
        r.body = body.dump();
        return r;
    }

    // Lock held.
    HttpResponse Answer(const HttpRequest& r) {
        // The script goes first and may pass by returning nullopt. It runs with the lock held, so
        // it must not call the server's public methods: the mutex isn't recursive.
        if (IsIdentity(r) && script)
            if (auto scripted = script(r)) return *scripted;
        if (Path(r).ends_with("/v1/accounts:signUp")) {
            const int n = ++accounts;
            // The fixed part is 35 characters long, so one digit makes the 36 of a UUID; a tenth
            // account on one server would give 37.
            const std::string uid = "5ca1ab1e-0000-4000-8000-00000000000" + std::to_string(n);
            // One counter serves both kinds of token, so the first sign-up gives refresh-secret-1
            // and then id-secret-2/+=.
            const std::string refresh = "refresh-secret-" + std::to_string(++counter);
            owners[refresh] = uid;
            return Json(200, {{"idToken", NewToken()},
                              {"refreshToken", refresh},
                              {"expiresIn", expiresIn},
                              {"localId", uid}});
        }
        if (Path(r).ends_with("/v1/token")) {
            const std::string prefix = "grant_type=refresh_token&refresh_token=";
            // A body that doesn't start with this exact form gives an empty token, which has no
            // owner and so ends in the 400 below.
            const std::string given =
                r.body.rfind(prefix, 0) == 0 ? PercentDecode(r.body.substr(prefix.size())) : "";
            auto owner = owners.find(given);
            if (HeaderValue(r.headers, "Content-Type") != "application/x-www-form-urlencoded" ||
                owner == owners.end())
                return Json(400,
                            {{"error", {{"code", 400}, {"message", "INVALID_REFRESH_TOKEN"}}}});
            const std::string uid = owner->second;
            // The field names are in snake case here and in camel case in the sign-up answer, so
            // the client has to read both. The refresh token comes back unchanged, which is why a
            // renewal brings no new identity.
            return Json(200, {{"id_token", NewToken()},
                              {"refresh_token", given},
                              {"expires_in", expiresIn},
                              {"user_id", uid}});
        }
        if (refuseAll || !valid.count(TokenOf(r)))
            return Json(401, {{"error", "Permission denied"}});
        HttpResponse ok;
        ok.status = 200;
        // The JSON null serves all data requests alike: a write accepted, a read of an empty
        // place, metadata without fields.
        ok.body = "null";
        return ok;
    }
    std::string NewToken() {
        // The tail holds characters with a meaning of their own in a query, so a client that
        // forgets to encode the token is refused. The word "secret" is what the log test searches
        // for.
        const std::string token = "id-secret-" + std::to_string(++counter) + "/+=";
        valid.insert(token);
        issued.push_back(token);
        return token;
    }

    std::mutex mutex;
    std::vector<Seen> seen;
    std::vector<std::function<void()>> held;
    std::vector<std::shared_ptr<Stream>> streams;
    std::set<std::string> valid;
    std::vector<std::string> issued;
    std::map<std::string, std::string> owners;  // refresh token → uid
    int accounts = 0;
    int counter = 0;
    bool refuseAll = false;
};

class AuthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copies the pointer. A test that replaces the server has to set this again, or the next
        // Auth would talk to the old one.
        options.transport = server;
        options.retryFirst = milliseconds(1);
        options.retryMax = milliseconds(5);
        // No token counts as fresh, so any refused one may be renewed. The test of fresh tokens
        // raises this to an hour.
        options.freshFor = milliseconds(0);
    }
    void TearDown() override {
        // The identity callback captures the fixture, so the holder is stopped before the
        // fixture's members go.
        if (auth) auth->Stop();
    }
    // Reads the options as they are now, so tests change them first. The default empty identity
    // leads to a sign-up; a saved one is tried with its refresh token first.
    void StartAuth(AuthIdentity saved = {}) {
        auth = Auth::Create(kOrigin, options).Value();
        // Registered before Start, so that the first identity can't be missed.
        auth->OnIdentityChanged([this](const AuthIdentity& id) {
            std::lock_guard lock(mutex);
            identities.push_back(id);
        });
        auth->Start(saved);
    }
    // Call after StartAuth: the options take the auth pointer as it is at this moment, which is
    // null before.
    Database Db() {
        DatabaseOptions o;
        o.transport = server;
        o.auth = auth;
        o.retryFirst = milliseconds(1);
        // The fake server speaks the one-stream-per-path protocol only.
        o.shareListenerStreams = false;
        return Database::FromUrl(std::string(kOrigin) + "/?ns=game", o).Value();
    }
    std::vector<AuthIdentity> Identities() {
        std::lock_guard lock(mutex);
        return identities;
    }
    bool SignedIn() {
        return PumpUntil([&] { return auth->GetState() == Auth::State::SIGNED_IN; });
    }

    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    AuthOptions options;
    std::shared_ptr<Auth> auth;
    std::mutex mutex;
    std::vector<AuthIdentity> identities;
};

TEST_F(AuthTest, SignsUpOnceAndEveryClientCarriesTheToken) {
    StartAuth();
    Database db = Db();
    ASSERT_TRUE(
        AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); }).ok);
    ASSERT_TRUE(AwaitDb([&](CompletionCallback d) { db.Root().Child("a").GetValueAsync(d); }).ok);
    StorageOptions so;
    so.transport = server;
    so.auth = auth;
    auto storage = Storage::FromUrl(std::string(kOrigin) + "/v0/b/smashwick", so).Value();
    auto meta = testing_support::Await<StorageResult>(
        [&](StorageCallback d) { storage.Root().Child("x").GetMetadataAsync(d); });
    EXPECT_TRUE(meta.ok) << meta.error;  // a null body is metadata with nothing in it

    ASSERT_EQ(server->Identity("/v1/accounts:signUp").size(), 1u);
    const auto signUp = server->Identity("/v1/accounts:signUp")[0].request;
    EXPECT_EQ(signUp.method, "POST");
    EXPECT_EQ(nlohmann::json::parse(signUp.body), nlohmann::json({{"returnSecureToken", true}}));
    const std::string token = server->Issued().at(0);
    EXPECT_EQ(auth->CurrentToken(), token);
    const auto data = server->Data();
    // Each call was awaited before the next, so the order is fixed: 0 is the write, 1 the read, 2
    // the storage request.
    ASSERT_EQ(data.size(), 3u);
    for (const auto& s : data) EXPECT_EQ(s.token, token) << s.request.url;
    // Database requests carry it in the query, URL-encoded; storage in the header only.
    EXPECT_NE(data[0].request.url.find("auth=" + PercentEncode(token)), std::string::npos);
    EXPECT_EQ(data[2].request.url.find("auth="), std::string::npos);

    ASSERT_EQ(Identities().size(), 1u);
    EXPECT_EQ(Identities()[0].uid, auth->Uid());
    EXPECT_EQ(Identities()[0].uid.size(), 36u);
    EXPECT_EQ(Identities()[0].refreshToken.rfind("refresh-secret-", 0), 0u);
}

TEST_F(AuthTest, WritesBeforeTheSignInWaitAndGoOutSignedIn) {
    server->holdIdentity = true;
    StartAuth();
    Database db = Db();
    std::atomic<int> done{0};
    db.Root().Child("a").SetValueAsync(1, [&](const Completion& c) {
        EXPECT_TRUE(c.ok) << c.error;
        ++done;
    });
    db.Root().Child("b").SetValueAsync(2);  // nobody waits for this one
    db.Root().Child("c").UpdateChildrenAsync({{"x", Variant(3)}}, [&](const Completion& c) {
        EXPECT_TRUE(c.ok) << c.error;
        ++done;
    });
    // Gives a request wrongly sent without a token time to show up; checking at once would prove
    // nothing.
    PumpFor(milliseconds(50));
    EXPECT_TRUE(server->Data().empty());  // nothing went out anonymously
    EXPECT_EQ(auth->WaitingWrites(), 3u);
    server->ReleaseIdentity();
    // The callbacks count only two of the three writes, so the unwatched one is awaited through
    // the server's own list.
    ASSERT_TRUE(PumpUntil([&] { return done.load() == 2 && server->Data().size() == 3; }));
    for (const auto& s : server->Data()) EXPECT_EQ(s.token, server->Issued().at(0));
    EXPECT_EQ(auth->WaitingWrites(), 0u);
}

TEST_F(AuthTest, TheWaitingQueueIsBoundedAndDropsTheUnwatchedWriteFirst) {
    options.maxWaiting = 2;
    server->holdIdentity = true;
    StartAuth();
    Database db = Db();
    std::atomic<int> ok{0};
    auto count = [&](const Completion& c) { ok += c.ok ? 1 : 0; };
    db.Root().Child("quiet").SetValueAsync(0);
    db.Root().Child("first").SetValueAsync(1, count);
    db.Root().Child("second").SetValueAsync(2, count);
    // Already at the bound right after the third call. "quiet" made room although it came first
    // and "second" last, because nobody would hear of its loss.
    EXPECT_EQ(auth->WaitingWrites(), 2u);
    server->ReleaseIdentity();
    ASSERT_TRUE(PumpUntil([&] { return ok.load() == 2; }));
    // Leaves time for a dropped write that goes out after all.
    PumpFor(milliseconds(20));
    ASSERT_EQ(server->Data().size(), 2u);
    for (const auto& s : server->Data()) EXPECT_EQ(s.request.url.find("/quiet"), std::string::npos);
}

TEST_F(AuthTest, RenewsTheTokenBeforeItExpires) {
    server->expiresIn = "1";  // renewed at half its life, with nobody refused
    StartAuth();
    ASSERT_TRUE(SignedIn());
    const std::string first = auth->CurrentToken();
    ASSERT_TRUE(PumpUntil([&] { return server->Identity("/v1/token").size() >= 1; }));
    // The server sees the refresh request before the client has its answer, so the new token needs
    // a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return auth->CurrentToken() != first && SignedIn(); }));
    const auto refresh = server->Identity("/v1/token")[0].request;
    EXPECT_EQ(refresh.body, "grant_type=refresh_token&refresh_token=" +
                                PercentEncode(Identities().at(0).refreshToken));
    EXPECT_EQ(server->Identity("/v1/accounts:signUp").size(), 1u);
    // No data request was sent, so the renewal came from the timer and not from a refusal.
    EXPECT_TRUE(server->Data().empty());
    // Same uid, same refresh token: nothing new to keep.
    EXPECT_EQ(Identities().size(), 1u);
}

TEST_F(AuthTest, ARefusedStaleTokenIsRenewedAndTheRequestTriedOnceMore) {
    StartAuth();
    ASSERT_TRUE(SignedIn());
    Database db = Db();
    server->RevokeAll();
    auto c = AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); });
    EXPECT_TRUE(c.ok) << c.error;
    // The first try carries token 0 and gets 401; the holder renews once, and the second try
    // carries token 1.
    ASSERT_EQ(server->Data().size(), 2u);
    EXPECT_EQ(server->Data()[0].token, server->Issued().at(0));
    EXPECT_EQ(server->Data()[1].token, server->Issued().at(1));
    EXPECT_EQ(server->Identity("/v1/token").size(), 1u);

    // A refusal that a new credential does not cure is reported after the one retry.
    server->RefuseEverything();
    c = AwaitDb([&](CompletionCallback d) { db.Root().Child("b").SetValueAsync(1, d); });
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find("HTTP 401"), std::string::npos) << c.error;
    // Two requests from before plus a try and one retry make four; a fifth would mean the client
    // keeps on trying.
    EXPECT_EQ(server->Data().size(), 4u);
}

// A token younger than freshFor can't be refused for its age, so the 401 goes straight to the
// caller: one data request and no refresh.
TEST_F(AuthTest, ARefusedFreshTokenIsARefusalNotAReasonToRenew) {
    options.freshFor = std::chrono::hours(1);
    StartAuth();
    ASSERT_TRUE(SignedIn());
    Database db = Db();
    server->RevokeAll();
    auto c = AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); });
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(server->Data().size(), 1u);
    EXPECT_TRUE(server->Identity("/v1/token").empty());
}

TEST_F(AuthTest, AForgottenRefreshTokenSignsUpAnew) {
    for (const char* message : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_NOT_FOUND"}) {
        SCOPED_TRACE(message);
        // A new server for each message, so that the counts below start from zero.
        server = std::make_shared<FakeServer>();
        options.transport = server;
        identities.clear();
        server->script = [message](const HttpRequest& r) -> std::optional<HttpResponse> {
            // Only the refresh is refused. The sign-up that should follow falls through to the
            // normal endpoint.
            if (!r.url.ends_with("/v1/token")) return std::nullopt;
            HttpResponse answer;
            answer.status = 400;
            answer.body = nlohmann::json{{"error", {{"code", 400}, {"message", message}}}}.dump();
            return answer;
        };
        StartAuth({"5ca1ab1e-0000-4000-8000-0000000000aa", "refresh-secret-of-old-player"});
        ASSERT_TRUE(SignedIn());
        EXPECT_EQ(server->Identity("/v1/token").size(), 1u);
        EXPECT_EQ(server->Identity("/v1/accounts:signUp").size(), 1u);
        ASSERT_EQ(Identities().size(), 1u);
        EXPECT_NE(Identities()[0].uid, "5ca1ab1e-0000-4000-8000-0000000000aa");
        EXPECT_EQ(Identities()[0].uid, auth->Uid());
        // Ends this round's holder before the next round replaces it and its server.
        auth->Stop();
    }
}

TEST_F(AuthTest, AnEndpointWithoutAccountsLetsRequestsGoWithoutACredential) {
    server->script = [](const HttpRequest&) -> std::optional<HttpResponse> {
        HttpResponse r;
        r.status = 404;
        r.body = R"({"error":"Not found; database paths end in .json"})";
        return r;
    };
    server->RefuseEverything();  // the answer does not matter here, only what was sent
    StartAuth();
    Database db = Db();
    AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); });
    EXPECT_EQ(auth->GetState(), Auth::State::NO_ACCOUNTS);
    // With no credential there is nothing to renew, so the refused write isn't sent a second time.
    ASSERT_EQ(server->Data().size(), 1u);
    EXPECT_EQ(server->Data()[0].request.url.find("auth="), std::string::npos);
    EXPECT_TRUE(Identities().empty());
}

TEST_F(AuthTest, WhileTheSignInFailsReadsFailAndWritesWaitAndRetryAfterIsHonoured) {
    auto refusals = std::make_shared<std::atomic<int>>(0);
    server->script = [refusals](const HttpRequest&) -> std::optional<HttpResponse> {
        // fetch_add returns the old value, so attempts 0 and 1 are refused and the third one signs
        // in.
        if (refusals->fetch_add(1) >= 2) return std::nullopt;
        HttpResponse r;
        r.status = 429;
        r.headers = {{"Retry-After", "1"}};
        r.body = R"({"error":{"code":429,"message":"TOO_MANY_ATTEMPTS_TRY_LATER"}})";
        return r;
    };
    StartAuth();
    Database db = Db();
    // From the first refusal on the holder sits out the Retry-After second, and the read below
    // falls into that gap.
    ASSERT_TRUE(PumpUntil([&] { return !auth->LastError().empty(); }));
    auto read = AwaitDb([&](CompletionCallback d) { db.Root().Child("a").GetValueAsync(d); });
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find("not signed in"), std::string::npos) << read.error;
    // Returns only after the third sign-up attempt, as the write is queued until there is a token;
    // the read failed without waiting.
    auto write = AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); });
    EXPECT_TRUE(write.ok) << write.error;
    const auto attempts = server->Identity("/v1/accounts:signUp");
    ASSERT_EQ(attempts.size(), 3u);
    // The back-off alone would have come back within milliseconds.
    EXPECT_GE(attempts[1].at - attempts[0].at, milliseconds(900));
    // Just the write: the failed read never reached the server.
    ASSERT_EQ(server->Data().size(), 1u);
    EXPECT_EQ(server->Data()[0].request.method, "PUT");
}

TEST_F(AuthTest, AStreamRenewsTheCredentialWhenTheServerRefusesIt) {
    struct Case {
        const char* name;
        std::function<void(FakeServer::Stream&)> refuse;
    };
    // Three ways to lose a stream over its credential: a close that names HTTP 401, and two events
    // sent as data. The client has to treat them alike.
    const Case cases[] = {
        {"401 on open",
         [](FakeServer::Stream& s) { s.callbacks.onClose("stream refused: HTTP 401: denied"); }},
        {"cancel",
         [](FakeServer::Stream& s) { s.callbacks.onData("event: cancel\ndata: \"no\"\n\n"); }},
        {"auth_revoked",
         [](FakeServer::Stream& s) { s.callbacks.onData("event: auth_revoked\ndata: \"x\"\n\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_shared<FakeServer>();
        options.transport = server;
        StartAuth();
        Database db = Db();
        std::vector<std::string> heard, errors;
        ListenerId id = db.Root().Child("a").AddValueListener(
            [&](const Snapshot& s) { heard.push_back(s.GetRawJsonValue()); },
            [&](const std::string& e) { errors.push_back(e); });
        ASSERT_TRUE(PumpUntil([&] { return server->Streams() == 1; }));
        auto first = server->LatestStream();
        EXPECT_EQ(first->token, server->Issued().at(0));
        first->callbacks.onOpen(200, {{"Content-Type", "text/event-stream"}});
        c.refuse(*first);
        // A second stream means the client renewed and opened again by itself, without a word to
        // the listener.
        ASSERT_TRUE(PumpUntil([&] { return server->Streams() == 2; }));
        auto second = server->LatestStream();
        EXPECT_EQ(second->token, server->Issued().at(1));
        second->callbacks.onOpen(200, {{"Content-Type", "text/event-stream"}});
        second->callbacks.onData("event: put\ndata: {\"path\":\"/\",\"data\":7}\n\n");
        // One value and no error: the listener sees the data of the new stream and nothing of the
        // refusal.
        ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
        EXPECT_EQ(heard[0], "7");
        EXPECT_TRUE(errors.empty());
        // The callbacks refer to heard and errors, which end with this round.
        db.Root().Child("a").RemoveValueListener(id);
        auth->Stop();
    }
}

// A renewed credential that is refused again before any data came is a refusal for good.
TEST_F(AuthTest, AStreamRefusedAgainAfterTheRenewalEnds) {
    StartAuth();
    Database db = Db();
    std::vector<std::string> errors;
    ListenerId id = db.Root().Child("a").AddValueListener(
        [](const Snapshot&) {}, [&](const std::string& e) { errors.push_back(e); });
    // Both rounds refuse before any data. The first leads to a renewal and a second stream, the
    // second to the error below.
    for (std::size_t opened = 1; opened <= 2; ++opened) {
        ASSERT_TRUE(PumpUntil([&] { return server->Streams() == opened; }));
        server->LatestStream()->callbacks.onOpen(200, {{"Content-Type", "text/event-stream"}});
        server->LatestStream()->callbacks.onData("event: cancel\ndata: \"Permission denied\"\n\n");
    }
    ASSERT_TRUE(PumpUntil([&] { return errors.size() == 1; }));
    EXPECT_NE(errors[0].find("Permission denied"), std::string::npos);
    // Time for a third stream to appear if the client didn't give up.
    PumpFor(milliseconds(50));
    EXPECT_EQ(server->Streams(), 2u);
    EXPECT_EQ(server->Identity("/v1/token").size(), 1u);
    db.Root().Child("a").RemoveValueListener(id);
}

TEST_F(AuthTest, NoTokenReachesTheLog) {
    // A server that quotes the refresh token back in its refusal.
    auto echoes = std::make_shared<std::atomic<int>>(0);
    server->script = [echoes](const HttpRequest& r) -> std::optional<HttpResponse> {
        // The path is tested first, so only refresh requests move the counter: the first gets the
        // 503 with its own body quoted, later ones the normal answer.
        if (!r.url.ends_with("/v1/token") || echoes->fetch_add(1) > 0) return std::nullopt;
        HttpResponse answer;
        answer.status = 503;
        answer.body = nlohmann::json{{"error", {{"message", "busy with " + r.body}}}}.dump();
        return answer;
    };
    // The lowest level wanted here, so that the debug lines are searched too. The level is shared
    // by the process and is put back below.
    engine::Log::SetStderrLevel(engine::LogLevel::DEBUG);
    ::testing::internal::CaptureStderr();
    server->expiresIn = "1";
    StartAuth();
    ASSERT_TRUE(SignedIn());
    Database db = Db();
    server->RevokeAll();
    AwaitDb([&](CompletionCallback d) { db.Root().Child("a").SetValueAsync(1, d); });
    // Two refreshes: the one refused with the quoted token, and a later one that goes through.
    ASSERT_TRUE(PumpUntil([&] { return server->Identity("/v1/token").size() >= 2; }));
    server->RefuseEverything();
    AwaitDb([&](CompletionCallback d) { db.Root().Child("b").GetValueAsync(d); });
    // Stopped before the capture ends, so that the last lines of the background work are part of
    // the text searched.
    auth->Stop();
    PumpFor(milliseconds(20));
    const std::string log = ::testing::internal::GetCapturedStderr();
    engine::Log::SetStderrLevel(engine::LogLevel::INFO);
    // The uid may be logged, and finding it shows that the capture holds the holder's lines;
    // without this the searches for absent text would pass on an empty log.
    EXPECT_NE(log.find(auth->Uid()), std::string::npos) << log;
    EXPECT_NE(log.find("busy with grant_type=refresh_token&refresh_token=***"), std::string::npos)
        << log;
    // Every token the fake issues contains this word, so one search covers refresh and id tokens.
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    for (const std::string& token : server->Issued())
        EXPECT_EQ(log.find(PercentEncode(token)), std::string::npos);
}

}  // namespace
}  // namespace cloud
