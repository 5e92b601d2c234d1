/*
 * Fetches an ad as JSON and then its picture, and moves the ad from state to state as the answers
 * arrive. Load starts the chain and Finish ends it, whichever step fails; Show and Close then put
 * the ad into the network's `showing_` and take it out. An ad's mutex covers its state, content
 * and callbacks, the network's mutex covers the shared ad pointers, and the two are never held
 * together. Callbacks are copied under the lock and posted to the main thread after its release.
 */
#include "cloud/ad_network.h"

#include <nlohmann/json.hpp>

#include "cloud/json.h"
#include "cloud/main_thread.h"
#include "cloud/url.h"
#include "engine/platform/log.h"

namespace cloud {

// The link to the network is weak because the network holds strong pointers to ads in `rewarded_`
// and `showing_`; a strong one here could keep both alive for good.
Ad::Ad(Private, std::weak_ptr<AdNetwork> network, AdKind kind, std::string adUnitId)
    : network_(std::move(network)), kind_(kind), adUnitId_(std::move(adUnitId)) {}

AdState Ad::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

AdContent Ad::Content() const {
    std::lock_guard lock(mutex_);
    return content_;
}

void Ad::SetCallbacks(AdCallbacks callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_ = std::move(callbacks);
}

void Ad::Load() {
    auto network = network_.lock();
    {
        std::lock_guard lock(mutex_);
        if (state_ == AdState::LOADING) return;
        // Close reads this flag and calls Load once the state is CLOSED; several requests during
        // one showing make a single fetch.
        if (state_ == AdState::SHOWING) {
            loadAfterClose_ = true;
            return;
        }
        state_ = AdState::LOADING;
        content_ = {};
    }
    // Checked after the state became LOADING, since Finish ignores an ad in any other state and
    // would drop the failure.
    if (!network) return Finish(false, "the ad network is gone", {});
    HttpRequest r;
    r.url = network->origin_ + "/ads/v1/interstitial?" +
            BuildQuery({{"appId", network->appId_},
                        {"adUnit", adUnitId_},
                        {"kind", kind_ == AdKind::INTERSTITIAL ? "interstitial" : "rewarded"}});
    r.connectTimeout = network->options_.connectTimeout;
    r.timeout = network->options_.requestTimeout;
    auto self = shared_from_this();
    auto transport = network->options_.transport;
    std::size_t maxImage = network->options_.maxImageBytes;
    // The callback holds the ad itself and copies of what the second request needs, so the load
    // can finish even if the network is destroyed meanwhile.
    transport->Send(std::move(r), [self, transport, maxImage,
                                   timeouts = std::make_pair(network->options_.connectTimeout,
                                                             network->options_.requestTimeout)](
                                      HttpResponse resp) {
        if (!resp.Ok()) return self->Finish(false, resp.Describe(), {});
        // A 204 answer has no body, so it is handled before the parse would report it as
        // malformed.
        if (resp.status == 204) return self->Finish(false, "no fill", {});
        auto j = ParseJson(resp.body);
        // The object test comes first because `[]` with a key throws on other JSON types such as
        // arrays; a missing key yields null, which fails the string test.
        if (!j || !j->is_object() || !(*j)["image"].is_string())
            return self->Finish(false, "malformed ad", {});
        AdContent content;
        content.imageUrl = (*j)["image"].get<std::string>();
        if (j->contains("text") && (*j)["text"].is_string())
            content.text = (*j)["text"].get<std::string>();
        if (j->contains("link") && (*j)["link"].is_string())
            content.link = (*j)["link"].get<std::string>();
        auto imageUrl = ParseUrl(content.imageUrl);
        if (!imageUrl) return self->Finish(false, "the ad's picture has no usable address", {});
        // The picture comes with the ad so that showing it never waits for the network.
        HttpRequest image;
        image.url = content.imageUrl;
        image.connectTimeout = timeouts.first;
        image.timeout = timeouts.second;
        image.maxBodyBytes = maxImage;
        transport->Send(std::move(image), [self, content](HttpResponse img) mutable {
            if (!img.Ok()) return self->Finish(false, "the ad's picture: " + img.Describe(), {});
            content.image.assign(img.body.begin(), img.body.end());
            self->Finish(true, "", std::move(content));
        });
    });
}

void Ad::Finish(bool ok, std::string error, AdContent content) {
    AdCallbacks callbacks;
    {
        std::lock_guard lock(mutex_);
        if (state_ != AdState::LOADING) return;
        state_ = ok ? AdState::LOADED : AdState::FAILED;
        content_ = std::move(content);
        callbacks = callbacks_;
    }
    if (ok) {
        if (callbacks.onLoaded) MainThread::Post(callbacks.onLoaded);
    } else {
        engine::Log::Info("cloud: ad " + adUnitId_ + " did not load: " + error);
        if (callbacks.onFailedToLoad)
            MainThread::Post([fn = callbacks.onFailedToLoad, error] { fn(error); });
    }
}

bool Ad::Show() {
    auto network = network_.lock();
    std::function<void()> opened;
    {
        std::lock_guard lock(mutex_);
        // Testing and leaving LOADED under one lock means that of two competing calls only one
        // succeeds.
        if (state_ != AdState::LOADED || !network) return false;
        state_ = AdState::SHOWING;
        opened = callbacks_.onOpened;
    }
    {
        std::lock_guard lock(network->mutex_);
        network->showing_ = shared_from_this();
    }
    if (opened) MainThread::Post(opened);
    return true;
}

void Ad::Close() {
    std::function<void()> closed;
    bool reload;
    {
        std::lock_guard lock(mutex_);
        if (state_ != AdState::SHOWING) return;
        state_ = AdState::CLOSED;
        closed = callbacks_.onClosed;
        reload = loadAfterClose_;
        loadAfterClose_ = false;
    }
    if (auto network = network_.lock()) {
        std::lock_guard lock(network->mutex_);
        // Another ad may have been shown since and taken the slot; closing this one must not
        // remove it.
        if (network->showing_.get() == this) network->showing_.reset();
    }
    if (closed) MainThread::Post(closed);
    // Called with the mutex released, because Load locks it again and std::mutex is not recursive.
    if (reload) Load();
}

engine::Result<std::shared_ptr<AdNetwork>> AdNetwork::Initialise(const std::string& appId,
                                                                 const std::string& origin,
                                                                 AdNetworkOptions options) {
    if (appId.empty()) return engine::Error{"the ad network needs an app id"};
    auto parsed = ParseUrl(origin);
    if (!parsed) return engine::Error{parsed.ErrorMessage()};
    if (!options.transport) options.transport = DefaultTransport();
    return std::make_shared<AdNetwork>(Private{}, appId, parsed.Value().Origin(),
                                       std::move(options));
}

std::shared_ptr<Ad> AdNetwork::CreateInterstitial(const std::string& adUnitId) {
    // The network keeps no pointer to this ad until Show, so the caller must hold on to it.
    return std::make_shared<Ad>(Ad::Private{}, weak_from_this(), AdKind::INTERSTITIAL, adUnitId);
}

std::shared_ptr<Ad> AdNetwork::RewardedVideo(const std::string& adUnitId) {
    std::lock_guard lock(mutex_);
    // `adUnitId` counts only on the first call: asking for "a" and then "b" returns the ad made
    // for "a" both times.
    if (!rewarded_)
        rewarded_ =
            std::make_shared<Ad>(Ad::Private{}, weak_from_this(), AdKind::REWARDED_VIDEO, adUnitId);
    return rewarded_;
}

std::shared_ptr<Ad> AdNetwork::Showing() const {
    std::lock_guard lock(mutex_);
    return showing_;
}

}  // namespace cloud
