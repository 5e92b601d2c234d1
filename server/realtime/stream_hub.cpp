/*
 * Fans committed writes out to open event streams. The store's commit listener calls Publish,
 * which works out what each stream of the written namespace must hear and pushes framed text into
 * its queue; the reader drains that queue through EventStream::Wait. The hub's lock guards the
 * list of streams and each stream's own lock guards its queue; where both are needed, the hub's is
 * taken first.
 */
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

void EventStream::Push(std::string event) {
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        queuedBytes += event.size();
        // With 67108000 bytes waiting, an event of 1000 makes 67109000, above the limit of
        // 67108864. The backlog is thrown away so that the cancel is the next thing the reader
        // gets, not an event after a gap.
        if (queuedBytes > kMaxQueuedBytes) {
            events.clear();
            events.push_back(StreamHub::Frame("cancel", "\"the stream fell too far behind\""));
            closed = true;
        } else {
            events.push_back(std::move(event));
        }
    }
    ready.notify_one();
}

void EventStream::Close(std::string finalEvent) {
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        if (!finalEvent.empty()) events.push_back(std::move(finalEvent));
        closed = true;
    }
    ready.notify_all();
}

// After closing it returns at once, and the last events can come together with *isClosed set, so
// the caller must send the batch before it ends the response.
std::vector<std::string> EventStream::Wait(std::chrono::milliseconds timeout, bool* isClosed) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, timeout, [&] { return closed || !events.empty(); });
    std::vector<std::string> out(std::make_move_iterator(events.begin()),
                                 std::make_move_iterator(events.end()));
    events.clear();
    queuedBytes = 0;
    *isClosed = closed;
    return out;
}

StreamHub::StreamHub(TreeStore& store) : store(store) {
    store.SetCommitListener([this](const std::vector<Change>& changes, TreeReader& reader) {
        Publish(changes, reader);
    });
}

StreamHub::~StreamHub() {
    // The listener holds `this`, so it is removed before the members it uses are destroyed.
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
    std::shared_ptr<EventStream> stream(new EventStream(ns, path));
    bool opened = false;
    // Reading the snapshot and joining the fan-out on the committer means no write can fall
    // between the two: the stream hears exactly the writes after its first put.
    store.Exclusive([&](TreeReader& reader) {
        Json value;
        std::string error;
        if (!reader.Read(ns, path, &value, &error)) return;
        // Locked inside the store's callback, the same order as in Publish. `closing` is tested
        // under this lock, so no stream can join after CloseAll has emptied the list.
        std::lock_guard lock(mutex);
        if (closing) return;
        stream->Push(Frame("put", EventData({}, Render(value))));
        streams[ns].push_back(stream);
        opened = true;
    });
    return opened ? stream : nullptr;
}

void StreamHub::Remove(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard lock(mutex);
    auto it = streams.find(stream->ns);
    if (it == streams.end()) return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), stream), list.end());
    if (list.empty()) streams.erase(it);
}

void StreamHub::CloseAll() {
    std::lock_guard lock(mutex);
    closing = true;
    for (auto& [ns, list] : streams)
        for (auto& s : list) s->Close({});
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
        // Streams at the same path hear the same text; frame it once.
        std::map<Path, std::string> framed;
        for (auto& stream : it->second) {
            const Path& s = stream->path;
            const Path& w = change.path;
            auto cached = framed.find(s);
            if (cached != framed.end()) {
                if (!cached->second.empty()) stream->Push(cached->second);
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
                // Written above the stream: a put decides the stream's whole value, a patch only
                // matters if one of its keys lies on the stream's line. A patch at a with key b/c
                // touches streams at a/b and a/b/c/d, but not a/x.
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
                    // A put carries the full subtree, so the value is cut out of it; a patch holds
                    // only some members, so the merged state is read from the store.
                    if (!change.patch) {
                        value = Child(change.data, Tail(s, w.size()));
                    } else if (!reader.Read(stream->ns, s, &value, &error)) {
                        // A stream that missed one write would show stale data from then on, so it
                        // is ended instead.
                        stream->Close(Frame("cancel", "\"storage error\""));
                        continue;
                    }
                    event = Frame("put", EventData({}, Render(value)));
                }
            }
            // An empty text is cached as well, to record that streams at this path hear nothing.
            framed.emplace(s, event);
            if (!event.empty()) stream->Push(event);
        }
    }
}

}  // namespace server
