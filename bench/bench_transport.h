// Shared by the benchmarks that talk to a server on loopback: record ids in the game's own
// form and a transport that meters what goes over the wire.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cloud/transport.h"

namespace bench {

// A well-formed, distinct id for record i, shaped like the game's generated ids.
inline std::string RecordId(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-8%03x-%012x",
                  static_cast<unsigned>(i) * 2654435761u, i & 0xffff, (i >> 4) & 0xfff,
                  (i >> 8) & 0xfff, i);
    return text;
}

// Passes requests to the real transport and counts the bytes sent (URL and body) and received
// (answer bodies). `roomy` lifts the client's answer cap and timeout, for reads of whole large
// sections that the game itself would refuse.
class MeteredTransport : public cloud::Transport {
  public:
    explicit MeteredTransport(bool roomy = false) : roomy_(roomy) {}

    std::atomic<std::uint64_t> sent{0}, received{0};

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        sent += request.url.size() + request.body.size();
        if (roomy_) {
            request.maxBodyBytes = 512u << 20;
            request.timeout = std::chrono::milliseconds(120000);
        }
        inner_->Send(std::move(request), [this, done](cloud::HttpResponse r) {
            received += r.body.size();
            done(std::move(r));
        });
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override {
        return inner_->Open(std::move(request), std::move(callbacks));
    }

  private:
    bool roomy_;
    std::shared_ptr<cloud::Transport> inner_ = cloud::DefaultTransport();
};

}  // namespace bench
