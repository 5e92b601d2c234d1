/*
 * Forwards requests to the wrapped transport while keeping atomic counts of those in flight. Send
 * and Hold raise the counts, the completion or the token's release lowers them, and WaitForWrites
 * polls the result.
 */
#include "online/pending_requests.h"

#include <thread>

PendingRequests::PendingRequests(std::shared_ptr<cloud::Transport> inner)
    : inner_(std::move(inner)) {}

void PendingRequests::Send(cloud::HttpRequest request,
                           std::function<void(cloud::HttpResponse)> done) {
    const bool write = request.method != "GET";
    // The read of a read-then-write transaction asks for the value's ETag.
    const bool awaited = write || cloud::HeaderValue(request.headers, "X-ETag") == "true";
    // Counted before sending, since the completion may run before Send returns.
    count_->fetch_add(1);
    if (write) writes_->fetch_add(1);
    if (awaited) unlanded_->fetch_add(1);
    // The counters are shared with the completion, which may outlive this wrapper at exit.
    inner_->Send(std::move(request), [count = count_, writes = write ? writes_ : nullptr,
                                      unlanded = awaited ? unlanded_ : nullptr,
                                      done = std::move(done)](cloud::HttpResponse response) {
        // Runs before the counts drop: if it sends a follow-up PUT, unlanded goes 1, 2, 1 and
        // never touches 0 in between.
        if (done) done(std::move(response));
        if (writes) writes->fetch_sub(1);
        if (unlanded) unlanded->fetch_sub(1);
        count->fetch_sub(1);
    });
}

std::unique_ptr<cloud::StreamHandle> PendingRequests::Open(cloud::HttpRequest request,
                                                           cloud::StreamCallbacks callbacks) {
    return inner_->Open(std::move(request), std::move(callbacks));
}

std::shared_ptr<void> PendingRequests::Hold() {
    count_->fetch_add(1);
    unlanded_->fetch_add(1);
    // The pointer is null, yet the deleter still runs when the last copy goes; the token itself
    // tests as false.
    return std::shared_ptr<void>(nullptr, [count = count_, unlanded = unlanded_](void*) {
        unlanded->fetch_sub(1);
        count->fetch_sub(1);
    });
}

bool PendingRequests::WaitForWrites(std::chrono::steady_clock::time_point deadline) const {
    // The count is checked before the deadline, so a passed deadline still gives true when nothing
    // is left.
    while (unlanded_->load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const std::shared_ptr<PendingRequests>& PendingRequests::Shared() {
    static const auto shared = std::make_shared<PendingRequests>(cloud::DefaultTransport());
    return shared;
}
