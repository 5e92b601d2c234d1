// The player profile, analytics and advertising started against an in-process server, with a
// fake clock: an engine::Runtime stepped frame by frame whose STEPPER raises the one-second
// event, the main-thread queue drained each frame.
#pragma once

#include <nlohmann/json.hpp>

#include "cloud/json.h"
#include "cloud/transport.h"
#include "cloud/url.h"
#include "engine/core/runtime.h"
#include "online/account.h"
#include "online/admob.h"
#include "online/advertisement.h"
#include "online/analytics.h"
#include "online/consent.h"
#include "online/endpoints.h"
#include "online/pending_requests.h"
#include "online/server.h"
#include "online/stepper.h"
#include "online/user.h"
#include "online_test_support.h"

namespace online_test {

class ServicesTest : public OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        ChooseServer();
        runtime.AddSystem(&mainThread);
    }
    // Where the services go: an in-process server on loopback, unless a test wants otherwise.
    virtual void ChooseServer() {
        StartServer();
        Endpoints::SetServerOverride(server->Origin());
    }
    void TearDown() override {
        STEPPER::Quit();
        ANALYTICS::Finish();
        runtime.RemoveSystem(&mainThread);
        OnlineTest::TearDown();
    }
    // The start-up in its order, for a player who accepted the privacy policy; the services'
    // own Init calls are no-ops when STEPPER made them already.
    void StartServices() {
        PrivacyConsent::Store();
        runtime.CreateObject("Stepper")->AddComponent<STEPPER>();
        runtime.Frame(1.0 / 60);
        USER::Init();
        SERVER::Init();
        ANALYTICS::Init();
        ADMOB::Init();
        ADVERTISEMENT::Init();
    }
    // StartServices and wait until the sign-in has settled the player's id (at once against
    // a server without accounts), so that what a test counts from then on does not depend on
    // when the identity endpoint answered.
    void StartServicesSettled() {
        StartServices();
        ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
    }
    void RunSeconds(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) runtime.Frame(1.0 / 60);
    }
    // Every database write sent so far has been answered.
    static bool WritesLanded() {
        return PumpUntil([] { return PendingRequests::Shared()->Count() == 0; });
    }
    // The node below this game's node of a namespace ("rest", "tobrack").
    cloud::Reference App(const std::string& ns, const std::string& path) {
        return Direct(ns).Root().Child(Endpoints::kDefaultAppToken).Child(path);
    }
    // The events of this name that reached the server, oldest first.
    nlohmann::json Events(const std::string& name) {
        EXPECT_TRUE(ANALYTICS::Flush(std::chrono::seconds(30)));
        cloud::HttpRequest r;
        r.url = server->Origin() + "/analytics/v1/events?name=" + cloud::PercentEncode(name);
        r.headers.emplace_back("Authorization", "Bearer online-test-admin");
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto answer = std::make_shared<cloud::HttpResponse>();
        cloud::DefaultTransport()->Send(r, [done, answer](cloud::HttpResponse x) {
            *answer = std::move(x);
            done->store(true);
        });
        EXPECT_TRUE(PumpUntil([&] { return done->load(); }));
        EXPECT_EQ(answer->status, 200) << answer->Describe();
        auto j = cloud::ParseJson(answer->body);
        return j ? *j : nlohmann::json::array();
    }

    engine::Runtime runtime;
    cloud::MainThreadSystem mainThread;
};

}  // namespace online_test
