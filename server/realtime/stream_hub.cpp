#include "server/realtime/stream_hub.h"

#include <algorithm>
#include <map>

namespace server {
namespace {

// A reader that cannot keep up is cut off rather than allowed to grow the queue without end.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;

std::string EventData(const Path& rel, const Json& data) {
    Json body = {{"path", PathText(rel)}, {"data", data}};
    return body.dump();
}

}  // namespace

void EventStream::Notify(std::unique_lock<std::mutex>& lock) {
    std::function<void()> fn = wake;
    lock.unlock();
    if (fn) fn();
}

void EventStream::SetWaker(std::function<void()> fn) {
    std::unique_lock lock(mutex);
    wake = std::move(fn);
    if (!events.empty() || closed) Notify(lock);
}

void EventStream::Push(Frame event) {
    std::unique_lock lock(mutex);
    if (closed) return;
    queuedBytes += event->size();
    if (queuedBytes > kMaxQueuedBytes) {
        events.clear();
        events.push_back(std::make_shared<const std::string>(
            StreamHub::Frame("cancel", "\"the stream fell too far behind\"")));
        closed = true;
    } else {
        events.push_back(std::move(event));
    }
    Notify(lock);
}

void EventStream::Close(Frame finalEvent) {
    std::unique_lock lock(mutex);
    if (closed) return;
    if (finalEvent) events.push_back(std::move(finalEvent));
    closed = true;
    Notify(lock);
}

void EventStream::Take(std::vector<Frame>* out, bool* isClosed) {
    std::lock_guard lock(mutex);
    for (auto& e : events) out->push_back(std::move(e));
    events.clear();
    queuedBytes = 0;
    *isClosed = closed;
}

StreamHub::StreamHub(TreeStore& store) : store(store) {
    store.SetCommitListener([this](const std::vector<Change>& changes, TreeReader& reader) {
        Publish(changes, reader);
    });
}

StreamHub::~StreamHub() {
    store.SetCommitListener(nullptr);
    CloseAll();
}

std::string StreamHub::Frame(const char* event, const std::string& data) {
    std::string out = "event: ";
    out += event;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

std::shared_ptr<EventStream> StreamHub::Open(const std::string& ns, const Path& path) {
    {
        std::lock_guard lock(mutex);
        if (closing) return nullptr;
    }
    std::shared_ptr<EventStream> stream(new EventStream(ns, path));
    std::weak_ptr<EventStream> weak = stream;
    // Reading the snapshot and joining the fan-out on the committer means no write can fall
    // between the two. A listener that left before its turn is not read for.
    const bool queued = store.ExclusiveLater([this, weak](TreeReader& reader) {
        auto s = weak.lock();
        if (!s) return;
        Json value;
        std::string error;
        if (!reader.Read(s->ns, s->path, &value, &error)) {
            s->Close(std::make_shared<const std::string>(Frame("cancel", "\"storage error\"")));
            return;
        }
        std::lock_guard lock(mutex);
        if (closing || s->removed) return;
        s->Push(std::make_shared<const std::string>(Frame("put", EventData({}, Render(value)))));
        streams[s->ns].push_back(s);
    });
    return queued ? stream : nullptr;
}

void StreamHub::Remove(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard lock(mutex);
    stream->removed = true;
    auto it = streams.find(stream->ns);
    if (it == streams.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), stream), list.end());
    if (list.empty()) streams.erase(it);
}

void StreamHub::CloseAll(const std::string& finalEvent) {
    std::lock_guard lock(mutex);
    closing = true;
    EventStream::Frame last;
    if (!finalEvent.empty()) last = std::make_shared<const std::string>(finalEvent);
    for (auto& [ns, list] : streams)
        for (auto& s : list) s->Close(last);
    streams.clear();
}

std::size_t StreamHub::OpenCount() {
    std::lock_guard lock(mutex);
    std::size_t n = 0;
    for (auto& [ns, list] : streams) n += list.size();
    return n;
}

void StreamHub::Publish(const std::vector<Change>& changes, TreeReader& reader) {
    std::lock_guard lock(mutex);
    for (const Change& change : changes) {
        auto it = streams.find(change.ns);
        if (it == streams.end()) continue;
        // Streams at the same path hear the same text; frame it once and share it.
        std::map<Path, EventStream::Frame> framed;
        for (auto& stream : it->second) {
            const Path& s = stream->path;
            const Path& w = change.path;
            auto cached = framed.find(s);
            if (cached != framed.end()) {
                if (cached->second) stream->Push(cached->second);
                continue;
            }
            std::string event;
            if (IsPrefix(s, w)) {
                Path rel = Tail(w, s.size());
                if (change.patch) {
                    Json data = Json::object();
                    for (auto m = change.data.begin(); m != change.data.end(); ++m)
                        data[m.key()] = Render(m.value());
                    event = Frame("patch", EventData(rel, data));
                } else {
                    event = Frame("put", EventData(rel, Render(change.data)));
                }
            } else if (IsPrefix(w, s)) {
                bool touched = !change.patch;
                if (change.patch) {
                    for (auto m = change.data.begin(); m != change.data.end() && !touched; ++m) {
                        Path k;
                        std::string why;
                        SplitRelativePath(m.key(), false, &k, &why);
                        Path full = Concat(w, k);
                        touched = IsPrefix(full, s) || IsPrefix(s, full);
                    }
                }
                if (touched) {
                    Json value;
                    std::string error;
                    if (!change.patch) {
                        value = Child(change.data, Tail(s, w.size()));
                    } else if (!reader.Read(stream->ns, s, &value, &error)) {
                        stream->Close(std::make_shared<const std::string>(
                            Frame("cancel", "\"storage error\"")));
                        continue;
                    }
                    event = Frame("put", EventData({}, Render(value)));
                }
            }
            EventStream::Frame shared;
            if (!event.empty()) shared = std::make_shared<const std::string>(std::move(event));
            framed.emplace(s, shared);
            if (shared) stream->Push(shared);
        }
    }
}

}  // namespace server
