/*
 * Sorts outgoing traffic: plain requests go straight to the wrapped transport, while event-stream
 * GETs for a .json path go to the Channel of their origin, created on first use and then kept in
 * the map. A process-wide table gives each wrapped transport one multiplexer. The member mutex
 * guards only the map of channels; each channel locks its own state.
 */
#include "cloud/multiplex.h"

#include "cloud/multiplex_channel.h"

namespace cloud {

MultiplexTransport::MultiplexTransport(std::shared_ptr<Transport> inner)
    : inner_(std::move(inner)) {}

std::shared_ptr<MultiplexTransport> MultiplexTransport::Over(
    const std::shared_ptr<Transport>& inner) {
    static std::mutex mutex;
    // Never destroyed: streams may still end on their threads while the program exits.
    static auto* all = new std::map<Transport*, std::weak_ptr<MultiplexTransport>>();
    std::lock_guard lock(mutex);
    // The table holds weak pointers, so it keeps no multiplexer alive; expired entries are swept
    // on each call. A live multiplexer owns its transport, so the address used as its key can't be
    // reused meanwhile.
    for (auto it = all->begin(); it != all->end();)
        it = it->second.expired() ? all->erase(it) : std::next(it);
    auto& slot = (*all)[inner.get()];
    auto found = slot.lock();
    if (!found) {
        found = std::make_shared<MultiplexTransport>(inner);
        slot = found;
    }
    return found;
}

void MultiplexTransport::Send(HttpRequest request, std::function<void(HttpResponse)> done) {
    inner_->Send(std::move(request), std::move(done));
}

std::unique_ptr<StreamHandle> MultiplexTransport::Open(HttpRequest request,
                                                       StreamCallbacks callbacks) {
    auto url = ParseUrl(request.url);
    // The size test must come before the comparison: for "/a", size() - 5 would wrap around and
    // compare would throw.
    const bool listener =
        url.Ok() && request.method == "GET" && url.Value().path.size() >= 5 &&
        url.Value().path.compare(url.Value().path.size() - 5, 5, ".json") == 0 &&
        HeaderValue(request.headers, "Accept").find("text/event-stream") != std::string::npos;
    if (!listener) return inner_->Open(std::move(request), std::move(callbacks));
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        auto& slot = channels_[url.Value().Origin()];
        if (!slot) slot = std::make_shared<Channel>(inner_, url.Value().Origin());
        channel = slot;
    }
    // Ended shared streams are let go when a handle ends, never here: the caller may hold a
    // lock that one of their last callbacks waits for.
    return channel->Open(std::move(request), std::move(callbacks), url.Value());
}

std::optional<bool> MultiplexTransport::Offered(const std::string& origin) const {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(origin);
        if (it == channels_.end()) return std::nullopt;
        channel = it->second;
    }
    // Taken only after the map's lock is released, so the two locks are never held together here.
    std::lock_guard lock(channel->mutex_);
    return channel->offered;
}

int MultiplexTransport::SharedConnections() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    // The counter is atomic, so it is read without the channel's lock.
    for (const auto& [origin, channel] : channels_) total += channel->connections.load();
    return total;
}

}  // namespace cloud
