#include "cloud/multiplex_channel.h"

#include <nlohmann/json.hpp>

#include "engine/platform/log.h"

namespace cloud {

namespace {

// What a listener hears when its stream is given over to one of its own: nothing has reached it
// yet, so the server's answer to its own GET is its first news.
const Headers kEventStream = {{"Content-Type", "text/event-stream"}};

std::string Reframed(const SseEvent& e) {
    return "event: " + e.event + "\ndata: " + e.data + "\n\n";
}

// The answers of a server that knows nothing of /.multiplex (a hosted service, an older server).
bool NotOffered(int status) {
    return status == 400 || status == 404 || status == 405 || status == 501;
}

// The listened node of a stream URL's path: "/a/b.json" → "/a/b", "/.json" → "/".
std::string NodePath(const std::string& urlPath) {
    std::string raw = urlPath.substr(0, urlPath.size() - 5);
    std::string out;
    for (const auto& piece : SplitPath(raw)) out += "/" + PercentDecode(piece);
    return out.empty() ? "/" : out;
}

}  // namespace

// One listener's stream as the listener sees it.
struct Member {
    HttpRequest request;  // as the listener asked for it, for a stream of its own
    StreamCallbacks callbacks;
    std::string id, ns, path, token;
    std::atomic<bool> cancelled{false};
    bool listened = false;  // the server confirmed it; guarded by the channel's mutex

    // Held while a callback runs, so that the end of the handle can wait for it.
    std::recursive_mutex delivering;
    bool opened = false, closed = false;  // guarded by `delivering`

    std::mutex ownMutex;
    std::unique_ptr<StreamHandle> own;  // the stream of its own, once the server offers none

    void Data(const std::string& bytes) {
        std::lock_guard lock(delivering);
        if (cancelled.load() || closed) return;
        if (!opened) {
            opened = true;
            if (callbacks.onOpen) callbacks.onOpen(200, kEventStream);
        }
        if (callbacks.onData) callbacks.onData(bytes);
    }
    void Close(const std::string& error) {
        std::lock_guard lock(delivering);
        if (cancelled.load() || closed) return;
        closed = true;
        if (callbacks.onClose) callbacks.onClose(error);
    }
};

namespace {

class MemberHandle final : public StreamHandle {
  public:
    MemberHandle(std::weak_ptr<MultiplexTransport::Channel> channel, std::shared_ptr<Member> m)
        : channel_(std::move(channel)), member_(std::move(m)) {}
    ~MemberHandle() override {
        Cancel();
        std::unique_ptr<StreamHandle> own;
        {
            std::lock_guard lock(member_->ownMutex);
            own = std::move(member_->own);
        }
        own.reset();  // waits for the stream of its own
        { std::lock_guard wait(member_->delivering); }
        if (auto channel = channel_.lock()) channel->DropEnded();
    }
    void Cancel() override {
        if (member_->cancelled.exchange(true)) return;
        {
            std::lock_guard lock(member_->ownMutex);
            if (member_->own) member_->own->Cancel();
        }
        if (auto channel = channel_.lock()) channel->Leave(member_);
    }

  private:
    std::weak_ptr<MultiplexTransport::Channel> channel_;
    std::shared_ptr<Member> member_;
};

}  // namespace

std::unique_ptr<StreamHandle> MultiplexTransport::Channel::Open(HttpRequest request,
                                                                StreamCallbacks callbacks,
                                                                const Url& url) {
    std::unique_lock lock(mutex_);
    if (state_ == State::ABSENT) {
        lock.unlock();
        return inner_->Open(std::move(request), std::move(callbacks));
    }
    auto m = std::make_shared<Member>();
    m->id = std::to_string(++nextId_);
    m->ns = url.QueryValue("ns");
    m->token = url.QueryValue("auth");
    m->path = NodePath(url.path);
    m->request = std::move(request);
    m->callbacks = std::move(callbacks);
    members_[m->id] = m;
    if (state_ == State::UP) {
        ops_.push_back({true, m});
        Pump();
    } else if (state_ == State::IDLE) {
        Connect(*m);
    }
    return std::make_unique<MemberHandle>(weak_from_this(), std::move(m));
}

void MultiplexTransport::Channel::Connect(const Member& first) {
    state_ = State::CONNECTING;
    const std::uint64_t generation = ++generation_;
    parser_ = SseParser();
    streamId_.clear();
    openStatus_ = 0;
    eventStream_ = false;
    token_ = first.token;
    headers_ = first.request.headers;
    HttpRequest r;
    r.url = origin_ + "/.multiplex";
    if (!token_.empty()) r.url += "?" + BuildQuery({{"auth", token_}});
    r.headers = headers_;
    r.connectTimeout = first.request.connectTimeout;
    r.timeout = std::chrono::milliseconds(0);
    std::weak_ptr<Channel> weak = weak_from_this();
    StreamCallbacks callbacks;
    callbacks.onOpen = [weak, generation](int status, const Headers& headers) {
        if (auto self = weak.lock()) self->OnOpen(generation, status, headers);
    };
    callbacks.onData = [weak, generation](std::string_view chunk) {
        if (auto self = weak.lock()) self->OnData(generation, chunk);
    };
    callbacks.onClose = [weak, generation](const std::string& error) {
        if (auto self = weak.lock()) self->OnClose(generation, error);
    };
    connections.fetch_add(1);
    // The transports call back on a thread of their own, so holding the lock here is safe.
    if (handle_) graveyard_.push_back(std::move(handle_));
    handle_ = inner_->Open(std::move(r), std::move(callbacks));
}

// Ends the shared stream (its listeners were taken or told already): nothing it still says
// counts, and the next listener opens a new one.
void MultiplexTransport::Channel::Reset() {
    ++generation_;
    if (handle_) {
        handle_->Cancel();
        graveyard_.push_back(std::move(handle_));
    }
    if (state_ != State::ABSENT) state_ = State::IDLE;
    streamId_.clear();
    ops_.clear();
    inFlight_ = false;
}

std::vector<std::shared_ptr<Member>> MultiplexTransport::Channel::TakeMembers() {
    std::vector<std::shared_ptr<Member>> out;
    for (auto& [id, m] : members_) out.push_back(m);
    members_.clear();
    return out;
}

void MultiplexTransport::Channel::DropEnded() {
    std::vector<std::unique_ptr<StreamHandle>> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(graveyard_);
    }
}

void MultiplexTransport::Channel::Leave(const std::shared_ptr<Member>& member) {
    std::lock_guard lock(mutex_);
    auto it = members_.find(member->id);
    if (it != members_.end() && it->second == member) {
        members_.erase(it);
        if (member->listened && state_ == State::UP) ops_.push_back({false, member});
    }
    if (members_.empty() && (state_ == State::UP || state_ == State::CONNECTING)) {
        // Nobody listens: the stream goes (a database going offline must hold no connection).
        Reset();
        return;
    }
    Pump();
}

// Sends what is queued as one request (a list of changes), one request at a time, so that a
// screen's listeners are added in one round trip over one connection.
void MultiplexTransport::Channel::Pump() {
    if (inFlight_ || state_ != State::UP) return;
    std::vector<Op> batch;
    nlohmann::json body = nlohmann::json::array();
    std::string token = token_;
    std::chrono::milliseconds connectTimeout{3000};
    while (!ops_.empty() && batch.size() < 64) {
        Op op = std::move(ops_.front());
        ops_.pop_front();
        if (op.listen && (op.member->cancelled.load() || !members_.count(op.member->id))) continue;
        if (op.listen) {
            nlohmann::json change = {{"listen", op.member->id}, {"path", op.member->path}};
            if (!op.member->ns.empty()) change["ns"] = op.member->ns;
            body.push_back(std::move(change));
        } else {
            body.push_back({{"unlisten", op.member->id}});
        }
        // The newest credential of the batch (renewed, it still names the same player).
        if (!op.member->token.empty()) token = op.member->token;
        connectTimeout = op.member->request.connectTimeout;
        batch.push_back(std::move(op));
    }
    if (batch.empty()) return;
    HttpRequest r;
    r.method = "POST";
    r.url = origin_ + "/.multiplex/" + streamId_;
    if (!token.empty()) r.url += "?" + BuildQuery({{"auth", token}});
    for (const auto& [name, value] : headers_)
        if (name != "Accept") r.headers.emplace_back(name, value);
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = body.dump();
    r.connectTimeout = connectTimeout;
    inFlight_ = true;
    std::weak_ptr<Channel> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    inner_->Send(std::move(r), [weak, generation, batch = std::move(batch)](HttpResponse response) {
        if (auto self = weak.lock()) self->Answered(generation, batch, response);
    });
}

void MultiplexTransport::Channel::OnOpen(std::uint64_t generation, int status,
                                         const Headers& headers) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    openStatus_ = status;
    eventStream_ =
        status == 200 &&
        HeaderValue(headers, "Content-Type").find("text/event-stream") != std::string::npos;
}

void MultiplexTransport::Channel::OnData(std::uint64_t generation, std::string_view chunk) {
    Deliveries out;
    std::vector<std::shared_ptr<Member>> fallBack;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !eventStream_) return;
        for (const SseEvent& e : parser_.Feed(chunk)) {
            if (state_ == State::CONNECTING) {
                auto data = nlohmann::json::parse(e.data, nullptr, false);
                if (e.event != "multiplex" || !data.is_object() || !data.contains("stream") ||
                    !data["stream"].is_string()) {
                    // An event stream, but not ours: a server that streams any path it is
                    // asked for.
                    state_ = State::ABSENT;
                    offered = false;
                    fallBack = TakeMembers();
                    Reset();
                    break;
                }
                streamId_ = data["stream"].get<std::string>();
                state_ = State::UP;
                offered = true;
                for (auto& [id, m] : members_) ops_.push_back({true, m});
                continue;
            }
            if (!e.id.empty()) {
                auto it = members_.find(e.id);
                if (it == members_.end()) continue;
                out.emplace_back(it->second, Reframed(e));
                if (e.event == "cancel") {
                    // The listener has ended; its owner hears why and decides. The server is
                    // told too, in case it still keeps the listener (a storage error does).
                    std::shared_ptr<Member> m = it->second;
                    members_.erase(it);
                    if (m->listened) ops_.push_back({false, m});
                }
            } else if (e.event == "keep-alive") {
                for (auto& [id, m] : members_) out.emplace_back(m, Reframed(e));
            } else if (e.event == "auth_revoked") {
                // Every listener renews the credential and comes back; the stream they come
                // back to is a new one with the new credential.
                for (auto& m : TakeMembers()) out.emplace_back(m, Reframed(e));
                Reset();
                break;
            }
            // "closing" and an untagged "cancel": the end of the stream follows.
        }
        Pump();
    }
    for (auto& [m, text] : out) m->Data(text);
    FallBack(fallBack);
}

void MultiplexTransport::Channel::OnClose(std::uint64_t generation, const std::string& error) {
    std::vector<std::shared_ptr<Member>> ended, fallBack;
    std::string why = error;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        if (state_ == State::CONNECTING &&
            (NotOffered(openStatus_) || (openStatus_ >= 200 && openStatus_ < 300))) {
            // A stream that ends before its first event, or an answer that is no stream at all,
            // comes from a server without the extension.
            engine::Log::Info("cloud: " + origin_ +
                              " offers no shared listener stream; each listener opens its own");
            state_ = State::ABSENT;
            offered = false;
            fallBack = TakeMembers();
        } else {
            ended = TakeMembers();
            if (why.empty()) why = "the server closed the stream";
        }
        Reset();
    }
    for (auto& m : ended) m->Close(why);
    FallBack(fallBack);
}

void MultiplexTransport::Channel::Answered(std::uint64_t generation, const std::vector<Op>& batch,
                                           const HttpResponse& response) {
    std::vector<std::pair<std::shared_ptr<Member>, std::string>> refused;
    std::vector<std::shared_ptr<Member>> ended;
    std::string lost;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        inFlight_ = false;
        auto results = nlohmann::json::parse(response.body, nullptr, false);
        const bool answered = response.Ok() && results.is_array() && results.size() == batch.size();
        if (response.status == 410 || response.status == 403 || response.status == 409 ||
            (response.Ok() && !answered)) {
            // The stream has gone, or belongs to another credential, or the answer makes no
            // sense: start over. The text names no status, so the listeners retry.
            engine::Log::Info("cloud: the shared listener stream of " + origin_ +
                              " is out of step (" + response.Describe() + "); reconnecting");
            ended = TakeMembers();
            lost = "the shared listener stream was lost";
            Reset();
        } else {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const Op& op = batch[i];
                if (!op.listen) continue;
                std::string why;
                if (!answered) {
                    why = "stream refused: " + response.Describe();
                } else if (results[i].contains("status")) {
                    HttpResponse one;
                    one.status = results[i].value("status", 0);
                    one.body = nlohmann::json{{"error", results[i].value("error", "")}}.dump();
                    why = "stream refused: " + one.Describe();
                } else {
                    op.member->listened = true;
                    continue;
                }
                auto it = members_.find(op.member->id);
                if (it != members_.end() && it->second == op.member) {
                    members_.erase(it);
                    refused.emplace_back(op.member, why);
                }
            }
            if (members_.empty()) Reset();  // nobody is left to listen
        }
        Pump();
    }
    for (auto& [m, why] : refused) m->Close(why);
    for (auto& m : ended) m->Close(lost);
}

void MultiplexTransport::Channel::FallBack(const std::vector<std::shared_ptr<Member>>& members) {
    for (const auto& m : members) {
        std::lock_guard lock(m->ownMutex);
        if (m->cancelled.load()) continue;
        m->own = inner_->Open(m->request, m->callbacks);
    }
}

}  // namespace cloud
