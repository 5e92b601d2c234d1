// Counts the database and storage requests still on their way, so the shutdown can give a
// run's last writes (a leaderboard entry, a counter) a moment to land before the databases go
// offline. It wraps the process transport; streams pass through uncounted, since they never end
// by themselves. Writes (every method but GET) are also counted on their own for the run report.
// The shutdown waits for the writes and for the reads that begin a conditional write (a
// read-then-write transaction reads the value with its ETag first), not for plain reads:
// nothing is lost when a query goes unanswered at quit.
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
    // Of those, the writes: requests with any method but GET (uploads, sets, deletes).
    int Writes() const { return writes_->load(); }
    // Remembers Writes() at the moment the databases go offline; WritesAtShutdown() gives it
    // from then on (and Writes() before).
    void RecordShutdown() { atShutdown_->store(writes_->load()); }
    int WritesAtShutdown() const {
        const int recorded = atShutdown_->load();
        return recorded >= 0 ? recorded : Writes();
    }
    // Counts as one write on its way (for the shutdown, not in Writes()) while the returned
    // token lives. For an operation made of several requests with gaps between them (a file
    // read, its upload, then the index write), so the shutdown waits for the whole of it.
    std::shared_ptr<void> Hold();
    // What the shutdown waits for: the writes, the reads that begin a conditional write and
    // the held operations still on their way.
    int Unlanded() const { return unlanded_->load(); }
    // Waits until Unlanded() is 0 or `deadline` has passed; true when it is 0.
    bool WaitForWrites(std::chrono::steady_clock::time_point deadline) const;

    // The one wrapper the services share.
    static const std::shared_ptr<PendingRequests>& Shared();

  private:
    std::shared_ptr<cloud::Transport> inner_;
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> writes_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> unlanded_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> atShutdown_ = std::make_shared<std::atomic<int>>(-1);
};
