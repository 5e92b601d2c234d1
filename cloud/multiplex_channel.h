// The shared listener stream of one origin, behind MultiplexTransport (cloud/multiplex.h): its
// listeners, the changes of them it still has to send, and the fall-back to a stream per
// listener when the server offers none. Internal to cloud/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/multiplex.h"
#include "cloud/sse.h"
#include "cloud/url.h"

namespace cloud {

struct Member;

class MultiplexTransport::Channel : public std::enable_shared_from_this<Channel> {
  public:
    Channel(std::shared_ptr<Transport> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}
    ~Channel() {
        std::unique_ptr<StreamHandle> last = std::move(handle_);
        graveyard_.clear();
    }

    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks,
                                       const Url& url);
    void Leave(const std::shared_ptr<Member>& member);
    void DropEnded();

    std::optional<bool> offered;  // guarded by mutex_
    std::atomic<int> connections{0};
    std::mutex mutex_;

  private:
    enum class State { IDLE, CONNECTING, UP, ABSENT };
    struct Op {
        bool listen;
        std::shared_ptr<Member> member;
    };
    using Deliveries = std::vector<std::pair<std::shared_ptr<Member>, std::string>>;

    void Connect(const Member& first);                   // lock held
    void Reset();                                        // lock held
    void Pump();                                         // lock held
    std::vector<std::shared_ptr<Member>> TakeMembers();  // lock held
    void OnOpen(std::uint64_t generation, int status, const Headers& headers);
    void OnData(std::uint64_t generation, std::string_view chunk);
    void OnClose(std::uint64_t generation, const std::string& error);
    void Answered(std::uint64_t generation, const std::vector<Op>& batch,
                  const HttpResponse& response);
    void FallBack(const std::vector<std::shared_ptr<Member>>& members);

    std::shared_ptr<Transport> inner_;
    std::string origin_;
    State state_ = State::IDLE;
    std::uint64_t generation_ = 0;
    std::unique_ptr<StreamHandle> handle_;
    std::vector<std::unique_ptr<StreamHandle>> graveyard_;  // ended, destroyed without the lock
    std::string streamId_, token_;
    Headers headers_;  // the first listener's (the admin's Authorization among them)
    SseParser parser_;
    int openStatus_ = 0;
    bool eventStream_ = false;
    std::map<std::string, std::shared_ptr<Member>> members_;
    std::deque<Op> ops_;
    bool inFlight_ = false;
    std::uint64_t nextId_ = 0;
};

}  // namespace cloud
