// A transport for tests that passes requests to the real one and can hold back the next request
// (not yet sent) or the next answer (already given by the server) until Release.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cloud/transport.h"

namespace cloud_test {

class HoldingTransport : public cloud::Transport {
  public:
    std::shared_ptr<cloud::Transport> inner = cloud::DefaultTransport();
    std::atomic<bool> holdNextRequest{false}, holdNextAnswer{false};

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        if (holdNextRequest.exchange(false)) {
            std::lock_guard lock(mutex);
            held.push_back([this, request, done]() mutable {
                inner->Send(std::move(request), std::move(done));
            });
            return;
        }
        if (holdNextAnswer.exchange(false)) {
            inner->Send(std::move(request), [this, done](cloud::HttpResponse r) {
                std::lock_guard lock(mutex);
                held.push_back([done, r] { done(r); });
            });
            return;
        }
        inner->Send(std::move(request), std::move(done));
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override {
        return inner->Open(std::move(request), std::move(callbacks));
    }
    std::size_t Held() {
        std::lock_guard lock(mutex);
        return held.size();
    }
    // Sends the held requests, or hands over the held answers, in the order they were held.
    void Release() {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard lock(mutex);
            run.swap(held);
        }
        for (auto& fn : run) fn();
    }

  private:
    std::mutex mutex;
    std::vector<std::function<void()>> held;
};

}  // namespace cloud_test
