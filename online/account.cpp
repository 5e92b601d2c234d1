#include "online/account.h"

#include <deque>
#include <filesystem>
#include <system_error>

#include "cloud/main_thread.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "online/consent.h"
#include "online/endpoints.h"
#include "online/user.h"
#include "support/useful.h"

namespace {

using engine::Log;

std::shared_ptr<cloud::Auth>& Holder() {
    static std::shared_ptr<cloud::Auth> holder;
    return holder;
}

std::deque<std::function<void()>>& Deferred() {
    static std::deque<std::function<void()>> deferred;
    return deferred;
}

// The store holds the refresh token from now on: only the player may read it. A replaced store
// keeps the permissions of the file it replaces, so this holds across saves.
void KeepStorePrivate() {
    const std::filesystem::path& file = engine::Settings::Instance().File();
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) return;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    if (ec) Log::Warning("ACCOUNT: the settings store could not be made private: " + ec.message());
}

}  // namespace

void ACCOUNT::Init() {
    if (initDone_) return;
    if (!PrivacyConsent::Given()) {
        Log::Info("ACCOUNT: no sign-in before the privacy policy is accepted");
        return;
    }
    initDone_ = true;
    // A failed start of the embedded server is logged by Resolve; what is left is an empty
    // identity endpoint, said just below.
    (void)Endpoints::Resolve();
    const std::string url = Endpoints::Current().authURL;
    if (url.empty()) {
        Log::Info("ACCOUNT: no identity endpoint is configured; the player stays " +
                  USER::userID());
        Settle();
        return;
    }
    auto made = cloud::Auth::Create(url);
    if (!made) {
        Log::Warning("ACCOUNT: no sign-in: " + made.ErrorMessage());
        Settle();
        return;
    }
    std::shared_ptr<cloud::Auth> auth = made.Value();
    Holder() = auth;
    auth->OnIdentityChanged([](const cloud::AuthIdentity& identity) {
        cloud::MainThread::Post([identity] { Adopt(identity); });
    });
    // Posted after the identity it brought, so the uid is adopted before anything that waited
    // for it runs.
    auth->Obtain(cloud::Auth::Need::STREAM, std::chrono::milliseconds(0),
                 [](const cloud::Auth::Grant& grant) {
                     if (grant.ok) cloud::MainThread::Post([] { Settle(); });
                 });
    auth->Start(
        {USEFUL::LoadStringValue(kUidKey, ""), USEFUL::LoadStringValue(kRefreshTokenKey, "")});
}

void ACCOUNT::Finish() {
    if (Holder()) Holder()->Stop();
    if (!Deferred().empty())
        Log::Warning("ACCOUNT: " + std::to_string(Deferred().size()) +
                     " operations for the player were never settled and are dropped");
    Deferred().clear();
}

std::shared_ptr<cloud::Auth> ACCOUNT::Auth() {
    return Holder();
}

bool ACCOUNT::Settled() {
    return !Holder() || settled_;
}

void ACCOUNT::WhenSettled(std::function<void()> fn) {
    if (!fn) return;
    if (Settled()) {
        fn();
        return;
    }
    auto& deferred = Deferred();
    deferred.push_back(std::move(fn));
    if (deferred.size() > kMaxDeferred) {
        deferred.pop_front();
        Log::Warning("ACCOUNT: too many operations wait for the sign-in; the oldest is dropped");
    }
}

void ACCOUNT::Settle() {
    if (settled_) return;
    settled_ = true;
    // A refresh that brought back the kept identity tells nothing new, yet the local id may
    // still be another (the kept uid came from a run that ended before adopting it).
    if (const auto& auth = Holder()) {
        const std::string uid = auth->Uid();
        if (!uid.empty() && uid != USER::userID()) Adopt({uid, ""});
    }
    std::deque<std::function<void()>> run;
    run.swap(Deferred());
    for (auto& fn : run) fn();
}

void ACCOUNT::Adopt(const cloud::AuthIdentity& identity) {
    KeepStorePrivate();
    const std::string old = USER::userID();
    {
        engine::Settings::Batch batch;
        if (!identity.refreshToken.empty())
            USEFUL::SaveValue(kRefreshTokenKey, identity.refreshToken);
        if (!identity.uid.empty()) {
            USEFUL::SaveValue(kUidKey, identity.uid);
            if (identity.uid != old) USER::userID(identity.uid);
        }
    }
    KeepStorePrivate();
    if (identity.uid.empty() || identity.uid == old) return;
    Log::Info("ACCOUNT: the player is " + identity.uid +
              (old.empty() ? std::string() : " (was " + old + " on this device)"));
    PlayerChanged.Raise();
}
