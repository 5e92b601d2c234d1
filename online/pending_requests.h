// Counts the database requests still on their way, so the shutdown can give a run's last
// writes (a leaderboard entry, a counter) a moment to land before the databases go offline.
// It wraps the process transport; streams pass through uncounted, since they never end by
// themselves.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "cloud/transport.h"

class PendingRequests : public cloud::Transport {
  public:
    explicit PendingRequests(std::shared_ptr<cloud::Transport> inner);

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override;
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override;

    // Requests sent and not yet answered. A request's completion counts as part of it, so a
    // follow-up sent from a completion (an index write after an upload) keeps the count up.
    int Count() const { return count_->load(); }
    // Waits until nothing is on its way or `timeout` has passed; true when nothing is.
    bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

    // The one wrapper the services share.
    static const std::shared_ptr<PendingRequests>& Shared();

  private:
    std::shared_ptr<cloud::Transport> inner_;
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};
