// The desktop backend of the transport: requests run on the shared worker pool, taking turns on
// at most two pairs of handles per origin (whose multi handles keep their connections alive
// between requests) so that the pool's shutdown wakes a waiting request at once and abandons it;
// one thread with its own multi handle per stream, so a cancel wakes it at once too.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "cloud/json.h"
#include "cloud/transport.h"
#include "cloud/url.h"
#include "cloud/worker_pool.h"

namespace cloud {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one exchange, shared by the curl callbacks.
struct Exchange {
    HttpRequest* request = nullptr;
    HttpResponse response;
    CURL* easy = nullptr;
    std::string failure;  // why a callback aborted the transfer
    const std::atomic<bool>* cancelled = nullptr;
    // Streams only.
    StreamCallbacks* stream = nullptr;
    bool opened = false;
};

bool IsSuccess(long status) {
    return status >= 200 && status < 300;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirect or a 100 Continue) replaces the headers of the last.
        x->response.headers.clear();
        auto space = line.find(' ');
        x->response.status = space == std::string_view::npos
                                 ? 0
                                 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line.empty()) {
        int s = x->response.status;
        bool redirect = s >= 300 && s < 400 && !x->response.Header("Location").empty();
        if (x->stream && !x->opened && s >= 200 && !redirect) {
            x->opened = true;
            if (x->stream->onOpen && !x->cancelled->load())
                x->stream->onOpen(s, x->response.headers);
        }
    } else {
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            x->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(value));
        }
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view chunk(data, size * count);
    if (x->cancelled && x->cancelled->load()) return 0;
    long status = 0;
    curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
    if (x->stream && IsSuccess(status)) {
        if (x->stream->onData) x->stream->onData(chunk);
        return chunk.size();
    }
    if (x->request->sink && IsSuccess(status)) {
        if (!x->request->sink(chunk)) {
            if (x->failure.empty()) x->failure = "download aborted";
            return 0;
        }
        return chunk.size();
    }
    if (x->response.body.size() + chunk.size() > x->request->maxBodyBytes) {
        x->failure = "answer larger than " + std::to_string(x->request->maxBodyBytes) + " bytes";
        return 0;
    }
    x->response.body.append(chunk);
    return chunk.size();
}

int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
               curl_off_t ulNow) {
    auto* x = static_cast<Exchange*>(user);
    if (x->cancelled && x->cancelled->load()) return 1;
    if (x->request->progress && !x->request->progress(static_cast<std::uint64_t>(ulNow),
                                                      static_cast<std::uint64_t>(ulTotal),
                                                      static_cast<std::uint64_t>(dlNow),
                                                      static_cast<std::uint64_t>(dlTotal))) {
        if (x->failure.empty()) x->failure = "transfer aborted";
        return 1;
    }
    return 0;
}

// Prepares `easy` for the request; the returned header list must outlive the transfer.
curl_slist* Setup(CURL* easy, Exchange& x, char* errorBuffer) {
    HttpRequest& r = *x.request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A 301/302/303 would otherwise turn the write into a GET; the protocol keeps the method.
    curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    // The protocol keeps every header across redirects, including Authorization.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (r.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (r.method != "DELETE" || !r.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
        }
    }
    curl_slist* list = nullptr;
    // Without this curl waits a second for "100 Continue" before sending larger bodies.
    list = curl_slist_append(list, "Expect:");
    for (const auto& [k, v] : r.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return list;
}

std::string DescribeCurl(CURLcode code, const char* errorBuffer, const std::string& url) {
    std::string detail = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
    // The URL may carry a credential in its query; name only scheme, host and path.
    std::string where = url.substr(0, url.find('?'));
    return "network error (" + where + "): " + detail;
}

// The multi handles of the requests in progress, so the pool's shutdown can wake them.
struct Transfers {
    std::mutex mutex;
    std::set<CURLM*> waiting;

    static Transfers& Shared() {
        static auto* transfers = new Transfers();  // used by the pool's threads until they end
        return *transfers;
    }
    void WakeAll() {
        std::lock_guard lock(mutex);
        for (CURLM* multi : waiting) curl_multi_wakeup(multi);
    }
};

// A pair of handles, reused request after request; its multi handle keeps the connection alive
// for the next request.
struct WorkerHandles {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    ~WorkerHandles() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
};

// The requests to one origin take turns on two pairs of handles, so they hold at most two
// connections however many workers send them: with the shared listener stream a game holds
// three connections to its server, as few as a page can spare of the six a browser allows.
constexpr int kConnectionsPerOrigin = 2;

class OriginHandles {
  public:
    static OriginHandles& Shared() {
        static auto* handles = new OriginHandles();  // used by the pool's threads until they end
        return *handles;
    }
    // Null once the pool shuts down while waiting.
    std::unique_ptr<WorkerHandles> Acquire(const std::string& origin) {
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[origin];
        wake_.wait(lock, [&] {
            return !slot.idle.empty() || slot.made < kConnectionsPerOrigin ||
                   WorkerPool::Shared().ShuttingDown();
        });
        if (WorkerPool::Shared().ShuttingDown()) return nullptr;
        if (slot.idle.empty()) {
            ++slot.made;
            return std::make_unique<WorkerHandles>();
        }
        auto handles = std::move(slot.idle.back());
        slot.idle.pop_back();
        return handles;
    }
    void Release(const std::string& origin, std::unique_ptr<WorkerHandles> handles) {
        {
            std::lock_guard lock(mutex_);
            slots_[origin].idle.push_back(std::move(handles));
        }
        wake_.notify_all();
    }
    void WakeAll() {
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    }

  private:
    struct Slot {
        std::vector<std::unique_ptr<WorkerHandles>> idle;
        int made = 0;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, Slot> slots_;
};

std::string OriginOf(const std::string& url) {
    auto parsed = ParseUrl(url);
    return parsed ? parsed.Value().Origin() : url;
}

constexpr const char* kAbandoned = "request abandoned: the network is shutting down";

// Runs the transfer in `multi` until it ends or the pool shuts down; false when abandoned.
bool RunTransfer(CURLM* multi, CURLcode& result) {
    WorkerPool& pool = WorkerPool::Shared();
    Transfers& transfers = Transfers::Shared();
    {
        std::lock_guard lock(transfers.mutex);
        transfers.waiting.insert(multi);
    }
    // Checked after registering: a shutdown that began before was seen here, one that begins
    // later wakes the poll below (a wake-up before the poll makes the poll return at once).
    bool finished = false;
    while (!pool.ShuttingDown()) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        if (code != CURLM_OK && !finished) {
            result = CURLE_FAILED_INIT;
            finished = true;
        }
        if (finished || !running) break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(transfers.mutex);
        transfers.waiting.erase(multi);
    }
    return finished || !pool.ShuttingDown();
}

HttpResponse Perform(HttpRequest& request) {
    const std::string origin = OriginOf(request.url);
    std::unique_ptr<WorkerHandles> turn = OriginHandles::Shared().Acquire(origin);
    if (!turn) {
        HttpResponse abandoned;
        abandoned.error = kAbandoned;
        return abandoned;
    }
    struct GiveBack {
        const std::string& origin;
        std::unique_ptr<WorkerHandles>& turn;
        ~GiveBack() { OriginHandles::Shared().Release(origin, std::move(turn)); }
    } giveBack{origin, turn};
    WorkerHandles& handles = *turn;
    CURL* easy = handles.easy;
    curl_easy_reset(easy);
    Exchange x;
    x.request = &request;
    x.easy = easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* list = Setup(easy, x, errorBuffer);
    CURLcode code = CURLE_OK;
    curl_multi_add_handle(handles.multi, easy);
    const bool done = RunTransfer(handles.multi, code);
    curl_multi_remove_handle(handles.multi, easy);
    curl_slist_free_all(list);
    if (!done) {
        x.response.error = kAbandoned;
    } else if (code != CURLE_OK) {
        x.response.error =
            !x.failure.empty() ? x.failure : DescribeCurl(code, errorBuffer, request.url);
    } else {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        x.response.status = static_cast<int>(status);
    }
    return std::move(x.response);
}

struct StreamState {
    HttpRequest request;
    StreamCallbacks callbacks;
    std::atomic<bool> cancelled{false};
    CURLM* multi = nullptr;
    ~StreamState() {
        if (multi) curl_multi_cleanup(multi);
    }
};

void RunStream(std::shared_ptr<StreamState> s) {
    CURL* easy = curl_easy_init();
    Exchange x;
    x.request = &s->request;
    x.easy = easy;
    x.cancelled = &s->cancelled;
    x.stream = &s->callbacks;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* list = Setup(easy, x, errorBuffer);
    curl_multi_add_handle(s->multi, easy);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!s->cancelled.load()) {
        int running = 0;
        curl_multi_perform(s->multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(s->multi, &queued))
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        if (finished || !running) break;
        curl_multi_poll(s->multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(s->multi, easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    curl_slist_free_all(list);
    if (s->cancelled.load()) return;
    std::string error;
    if (result != CURLE_OK) {
        error = !x.failure.empty() ? x.failure : DescribeCurl(result, errorBuffer, s->request.url);
    } else if (!IsSuccess(status)) {
        x.response.status = static_cast<int>(status);
        error = "stream refused: " + x.response.Describe();
    }
    if (!x.opened && error.empty()) error = "stream closed before it opened";
    if (s->callbacks.onClose) s->callbacks.onClose(error);
}

class CurlStream : public StreamHandle {
  public:
    explicit CurlStream(std::shared_ptr<StreamState> s) : state_(std::move(s)) {
        thread_ = std::thread(RunStream, state_);
    }
    ~CurlStream() override {
        Cancel();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // destroyed from its own callback: the thread holds the state
        else
            thread_.join();
    }
    void Cancel() override {
        state_->cancelled.store(true);
        curl_multi_wakeup(state_->multi);
    }

  private:
    std::shared_ptr<StreamState> state_;
    std::thread thread_;
};

class CurlTransport : public Transport {
  public:
    CurlTransport() {
        GlobalInit();
        WorkerPool::Shared().OnShutdown([] {
            Transfers::Shared().WakeAll();
            OriginHandles::Shared().WakeAll();
        });
    }

    // Once the pool shuts down a request is dropped: neither sent nor answered.
    void Send(HttpRequest request, std::function<void(HttpResponse)> done) override {
        WorkerPool::Shared().Post([request = std::move(request), done = std::move(done)]() mutable {
            HttpResponse response = Perform(request);
            if (done) done(std::move(response));
        });
    }

    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override {
        auto s = std::make_shared<StreamState>();
        s->request = std::move(request);
        s->callbacks = std::move(callbacks);
        s->multi = curl_multi_init();
        return std::make_unique<CurlStream>(std::move(s));
    }
};

}  // namespace

std::shared_ptr<Transport> DefaultTransport() {
    static std::shared_ptr<Transport>* transport =
        new std::shared_ptr<Transport>(std::make_shared<CurlTransport>());
    return *transport;
}

}  // namespace cloud
