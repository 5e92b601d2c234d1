// The ad network the game shows ads from: house ads (the maker's other apps) served by the
// server. An ad is loaded in the background and, once shown, stays on screen until the game's
// UI closes it. Ad callbacks run on the main thread.
//
//   EMPTY --Load--> LOADING --> LOADED --Show--> SHOWING --Close--> CLOSED
//                            \-> FAILED   (no fill, or the server could not be reached)
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/transport.h"
#include "engine/platform/result.h"

namespace cloud {

enum class AdKind { INTERSTITIAL, REWARDED_VIDEO };
enum class AdState { EMPTY, LOADING, LOADED, FAILED, SHOWING, CLOSED };

struct AdContent {
    std::string imageUrl;
    std::vector<std::uint8_t> image;  // the picture's bytes (PNG), fetched with the ad
    std::string text;
    std::string link;  // what the ad opens when pressed
};

struct AdCallbacks {
    std::function<void()> onLoaded;
    std::function<void(const std::string& error)> onFailedToLoad;
    std::function<void()> onOpened;
    std::function<void()> onClosed;
};

class AdNetwork;

class Ad : public std::enable_shared_from_this<Ad> {
  public:
    AdKind Kind() const { return kind_; }
    const std::string& AdUnitId() const { return adUnitId_; }
    AdState State() const;
    bool IsLoaded() const { return State() == AdState::LOADED; }
    // The content of a loaded or showing ad; empty before.
    AdContent Content() const;
    void SetCallbacks(AdCallbacks callbacks);

    // Fetches an ad (again, unless one is loading). Asked while the ad is on screen, the
    // fetch starts once it is closed, so the shown content stays as it is.
    void Load();
    // Puts a loaded ad on screen (AdNetwork::Showing names it); false when none is loaded.
    bool Show();
    // The UI's close button.
    void Close();

    struct Private;
    Ad(Private, std::weak_ptr<AdNetwork> network, AdKind kind, std::string adUnitId);

  private:
    void Finish(bool ok, std::string error, AdContent content);

    std::weak_ptr<AdNetwork> network_;
    AdKind kind_;
    std::string adUnitId_;
    mutable std::mutex mutex_;
    AdState state_ = AdState::EMPTY;
    bool loadAfterClose_ = false;
    AdContent content_;
    AdCallbacks callbacks_;
};

struct AdNetworkOptions {
    std::shared_ptr<Transport> transport;  // null: DefaultTransport()
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};
    std::size_t maxImageBytes = 4u << 20;
};

class AdNetwork : public std::enable_shared_from_this<AdNetwork> {
  public:
    // `origin` is the ad server's address ("http://127.0.0.1:8787"); `appId` identifies the
    // game there. An empty app id or a malformed address is an error.
    static engine::Result<std::shared_ptr<AdNetwork>> Initialise(const std::string& appId,
                                                                 const std::string& origin,
                                                                 AdNetworkOptions options = {});

    // A new interstitial for the ad unit; each call makes a separate ad.
    std::shared_ptr<Ad> CreateInterstitial(const std::string& adUnitId);
    // The network's single rewarded-video object (made on first use).
    std::shared_ptr<Ad> RewardedVideo(const std::string& adUnitId);
    // The ad on screen, or null: the UI draws it full screen with a close button.
    std::shared_ptr<Ad> Showing() const;

    const std::string& AppId() const { return appId_; }

    struct Private {};
    AdNetwork(Private, std::string appId, std::string origin, AdNetworkOptions options)
        : appId_(std::move(appId)), origin_(std::move(origin)), options_(std::move(options)) {}

  private:
    friend class Ad;
    std::string appId_;
    std::string origin_;
    AdNetworkOptions options_;
    mutable std::mutex mutex_;
    std::shared_ptr<Ad> rewarded_;
    std::shared_ptr<Ad> showing_;
};

struct Ad::Private {};

}  // namespace cloud
