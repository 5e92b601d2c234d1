// The browser's HTTP backend: every request is a streaming fetch. Its status, headers and body
// chunks come back into the module as they arrive, on the page's only thread, so a stream's
// bytes feed the same event-stream parser as on the desktop, and a plain request is a stream
// gathered whole. fetch follows redirects with the same method and body, as the contract asks.
//
// A browser holds about six HTTP/1.1 connections to one origin and opens a new one for each
// request it runs beside the others, so a burst of requests (the game's start sends a score of
// them) would take all six and stall every request behind them, the shared event stream's small
// ones too. The page runs at most two plain requests at a time and queues the rest in order:
// with the shared stream that is three connections, since the browser hands an idle kept-alive
// connection to the next request. A queued request's time limits count from its start.
#include <emscripten/emscripten.h>

#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "cloud/transport.h"
#include "cloud/worker_pool.h"

// JavaScript in EM_JS blocks below: the format check reads only the includes above.
// clang-format off

namespace cloud {

namespace {

// One fetch in flight, as the module sees it.
struct Exchange {
    bool plain = false;  // a request (Send), not a stream
    std::function<void(int status, const Headers& headers)> onOpen;
    std::function<bool(std::string_view chunk)> onData;  // false: abort
    std::function<void(const std::string& error)> onClose;
};

std::map<int, std::shared_ptr<Exchange>>& Exchanges() {
    static auto* exchanges = new std::map<int, std::shared_ptr<Exchange>>();
    return *exchanges;
}

int NextId() {
    static int next = 1;
    return next++;
}

std::shared_ptr<Exchange> Find(int id) {
    auto it = Exchanges().find(id);
    return it == Exchanges().end() ? nullptr : it->second;
}

constexpr int kPlainAtOnce = 2;

// The plain requests waiting for one of the kPlainAtOnce places, oldest first.
struct Waiting {
    int id;
    HttpRequest request;
};
std::deque<Waiting>& Queue() {
    static auto* queue = new std::deque<Waiting>();
    return *queue;
}
int plainRunning = 0;  // plain requests started and not yet ended

// Starts fetch `id`; the answer comes back through the smashwick_fetch_* functions below.
// A timeout (0: none) and cancelling go through the same AbortController.
EM_JS(void, StartFetch, (int id, const char* method, const char* url, const char* headers,
                         const char* body, int bodyLength, int connectMs, int timeoutMs), {
    // The texts are read now: their memory is the caller's only for the length of this call.
    const target = UTF8ToString(url);
    // The query may carry a credential: messages name only scheme, host and path.
    const where = target.split("?")[0];
    const controller = new AbortController();
    Module.smashwickFetches = Module.smashwickFetches || {};
    Module.smashwickFetches[id] = controller;
    const init = {
        method: UTF8ToString(method),
        headers: JSON.parse(UTF8ToString(headers)),
        signal: controller.signal,
        cache: "no-store",
        // While the tab closes, a request must outlive the page (the browser allows 64 kB).
        keepalive: !!Module.smashwickLeaving && bodyLength < 60000,
    };
    if (bodyLength > 0) init.body = HEAPU8.slice(body, body + bodyLength);
    let timedOut = false;
    const timer = timeoutMs > 0 ? setTimeout(() => { timedOut = true; controller.abort(); }, timeoutMs) : 0;
    // The connection limit: no answer (status line and headers) within connectMs.
    const connectTimer = connectMs > 0 ? setTimeout(() => { timedOut = true; controller.abort(); }, connectMs) : 0;
    const withText = (text, use) => {
        const size = lengthBytesUTF8(text) + 1;
        const at = _malloc(size);
        stringToUTF8(text, at, size);
        try { use(at); } finally { _free(at); }
    };
    const finish = (error) => {
        clearTimeout(timer);
        clearTimeout(connectTimer);
        delete Module.smashwickFetches[id];
        withText(error, (at) => _smashwick_fetch_close(id, at));
    };
    fetch(target, init).then(async (response) => {
        clearTimeout(connectTimer);
        const list = [];
        response.headers.forEach((value, name) => list.push([name, value]));
        withText(JSON.stringify(list), (at) => _smashwick_fetch_open(id, response.status, at));
        if (!response.body) { finish(""); return; }
        const reader = response.body.getReader();
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            const at = _malloc(value.length);
            HEAPU8.set(value, at);
            const keep = _smashwick_fetch_data(id, at, value.length);
            _free(at);
            if (!keep) { controller.abort(); return; }
        }
        finish("");
    }).catch((error) => {
        if (controller.signal.aborted && !timedOut) return;  // cancelled: no close
        finish(timedOut ? "network error (" + where + "): timed out"
                        : "network error (" + where + "): " + error);
    });
});

EM_JS(void, CancelFetch, (int id), {
    const controller = Module.smashwickFetches && Module.smashwickFetches[id];
    if (controller) {
        delete Module.smashwickFetches[id];
        controller.abort();
    }
});

// Whether the tab is closing (pagehide): a request must start at once to outlive the page.
EM_JS(int, PageLeaving, (), {
    return Module.smashwickLeaving ? 1 : 0;
});

void Start(int id, const HttpRequest& request) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : request.headers) headers[name] = value;
    StartFetch(id, request.method.c_str(), request.url.c_str(), headers.dump().c_str(),
               request.body.data(), static_cast<int>(request.body.size()),
               static_cast<int>(request.connectTimeout.count()),
               static_cast<int>(request.timeout.count()));
}

// A plain request takes a place now or waits for one; a closing tab starts all that wait.
void StartPlain(int id, HttpRequest request) {
    Queue().push_back({id, std::move(request)});
    const bool leaving = PageLeaving() != 0;
    while (!Queue().empty() && (plainRunning < kPlainAtOnce || leaving)) {
        Waiting next = std::move(Queue().front());
        Queue().pop_front();
        ++plainRunning;
        Start(next.id, next.request);
    }
}

// A plain request ended: its place goes to the oldest waiting one.
void PlainEnded() {
    --plainRunning;
    if (Queue().empty()) return;
    Waiting next = std::move(Queue().front());
    Queue().pop_front();
    ++plainRunning;
    Start(next.id, next.request);
}

class FetchStream : public StreamHandle {
  public:
    explicit FetchStream(int id) : id_(id) {}
    ~FetchStream() override { Cancel(); }
    void Cancel() override {
        if (Exchanges().erase(id_) > 0) CancelFetch(id_);
    }

  private:
    int id_;
};

constexpr const char* kAbandoned = "request abandoned: the network is shutting down";

class FetchTransport : public Transport {
  public:
    // When the network ends for good, the requests in flight report the failure at once;
    // streams end with their handles.
    FetchTransport() {
        WorkerPool::Shared().OnShutdown([] {
            // Those still waiting are dropped, unanswered, as later ones are.
            for (const Waiting& waiting : Queue()) Exchanges().erase(waiting.id);
            Queue().clear();
            std::vector<std::pair<int, std::shared_ptr<Exchange>>> plain;
            for (const auto& [id, x] : Exchanges())
                if (x->plain) plain.emplace_back(id, x);
            for (const auto& [id, x] : plain) {
                Exchanges().erase(id);
                CancelFetch(id);
                if (x->onClose) x->onClose(kAbandoned);
            }
        });
    }

    void Send(HttpRequest request, std::function<void(HttpResponse)> done) override {
        if (WorkerPool::Shared().ShuttingDown()) return;
        const int id = NextId();
        auto x = std::make_shared<Exchange>();
        x->plain = true;
        auto response = std::make_shared<HttpResponse>();
        auto sink = request.sink;
        const std::size_t limit = request.maxBodyBytes;
        x->onOpen = [response](int status, const Headers& headers) {
            response->status = status;
            response->headers = headers;
        };
        x->onData = [response, sink, limit](std::string_view chunk) {
            const bool success = response->status >= 200 && response->status < 300;
            if (success && sink) {
                if (sink(chunk)) return true;
                response->error = "the transfer was aborted";
                return false;
            }
            if (response->body.size() + chunk.size() > limit) {
                response->error = "the answer is larger than " + std::to_string(limit) + " bytes";
                return false;
            }
            response->body.append(chunk);
            return true;
        };
        x->onClose = [response, done = std::move(done)](const std::string& error) {
            PlainEnded();
            if (!error.empty()) {
                response->error = error;
                response->status = 0;
            }
            if (done) done(std::move(*response));
        };
        Exchanges()[id] = std::move(x);
        StartPlain(id, std::move(request));
    }

    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override {
        const int id = NextId();
        auto x = std::make_shared<Exchange>();
        auto status = std::make_shared<int>(0);
        auto body = std::make_shared<std::string>();
        // Every answer's status is heard, as the desktop's transport does: a refusal such as a
        // 404 from a server without the shared stream tells the caller what to do instead.
        x->onOpen = [status, open = callbacks.onOpen](int code, const Headers& headers) {
            *status = code;
            if (open) open(code, headers);
        };
        x->onData = [status, body, data = callbacks.onData](std::string_view chunk) {
            if (*status >= 200 && *status < 300) {
                if (data) data(chunk);
            } else if (body->size() < 4096) {
                body->append(chunk);  // the refusal's text, for the error
            }
            return true;
        };
        x->onClose = [status, body, close = callbacks.onClose](const std::string& error) {
            std::string why = error;
            if (why.empty() && *status == 0) why = "stream closed before it opened";
            if (why.empty() && (*status < 200 || *status >= 300)) {
                HttpResponse refused;
                refused.status = *status;
                refused.body = *body;
                why = "stream refused: " + refused.Describe();
            }
            if (close) close(why);
        };
        Exchanges()[id] = std::move(x);
        Start(id, request);
        return std::make_unique<FetchStream>(id);
    }
};

}  // namespace

std::shared_ptr<Transport> DefaultTransport() {
    static std::shared_ptr<Transport>* transport =
        new std::shared_ptr<Transport>(std::make_shared<FetchTransport>());
    return *transport;
}

}  // namespace cloud

// The way back in from the page's fetch: status and headers, each body chunk, the end.
extern "C" {

EMSCRIPTEN_KEEPALIVE void smashwick_fetch_open(int id, int status, const char* headersJson) {
    auto x = cloud::Find(id);
    if (!x) return;
    cloud::Headers headers;
    const auto list = nlohmann::json::parse(headersJson, nullptr, false);
    if (list.is_array())
        for (const auto& pair : list)
            if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    if (x->onOpen) x->onOpen(status, headers);
}

EMSCRIPTEN_KEEPALIVE int smashwick_fetch_data(int id, const char* bytes, int length) {
    auto x = cloud::Find(id);
    if (!x) return 0;
    if (x->onData && !x->onData(std::string_view(bytes, static_cast<std::size_t>(length)))) {
        cloud::Exchanges().erase(id);
        // An aborted plain request still answers once, with the reason it stopped.
        if (x->onClose) x->onClose("");
        return 0;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE void smashwick_fetch_close(int id, const char* error) {
    auto x = cloud::Find(id);
    if (!x) return;
    cloud::Exchanges().erase(id);
    if (x->onClose) x->onClose(error);
}

}  // extern "C"
// clang-format on
