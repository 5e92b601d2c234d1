/*
 * Turns committed writes into server-sent event text and queues it for listeners. Opening a stream
 * runs a job on the committer that queues a snapshot and then registers the stream by namespace
 * and path. From then on Publish runs on each commit and pushes to the registered streams at,
 * above and below the written path. A stream keeps its own queue or forwards to a funnel shared
 * with other listeners. A waker announces news and Take drains the queue. Locks are taken in the
 * order hub, stream, funnel.
 */
#include "server/realtime/stream_hub.h"

#include <algorithm>
#include <map>

namespace server {
namespace {

// A reader that cannot keep up is cut off rather than allowed to grow the queue without end.
constexpr std::size_t kMaxQueuedBytes = 64u << 20;

// `rel` is relative to the stream's own path, so an empty one means the value replaces all the
// stream watches.
std::string EventData(const Path& rel, const Json& data) {
    Json body = {{"path", PathText(rel)}, {"data", data}};
    return body.dump();
}

}  // namespace

// Copies the waker under the lock but calls it after unlocking, so that it may call Take, which
// locks the same mutex. The caller's lock is released on return. Publish and CloseAll still hold
// the hub's mutex here, so a waker must not call back into the hub.
void EventStream::Notify(std::unique_lock<std::mutex>& lock) {
    std::function<void()> fn = wake;
    lock.unlock();
    if (fn) fn();
}

// Frames can be queued before a waker is set, as the snapshot may arrive first; checking here
// keeps that news from being lost.
void EventStream::SetWaker(std::function<void()> fn) {
    std::unique_lock lock(mutex);
    wake = std::move(fn);
    if (!events.empty() || closed) Notify(lock);
}

void EventStream::Push(Frame event) {
    std::unique_lock lock(mutex);
    if (closed) return;
    if (funnel) {
        // Pushes to one stream come one at a time (under the hub's lock), so the order holds
        // without this stream's lock.
        lock.unlock();
        funnel->PushTagged(tag, std::move(event));
        return;
    }
    queuedBytes += event->size();
    // With 60 MiB waiting, a 5 MiB frame makes 65, over the cap of 64: the backlog is dropped and
    // the reader finds only the cancel event. Exactly 64 MiB still passes.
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

// Ends the stream once; later calls do nothing. A null `finalEvent` ends it without a last frame.
// What is already queued stays for Take.
void EventStream::Close(Frame finalEvent) {
    std::unique_lock lock(mutex);
    if (closed) return;
    if (funnel) {
        // One listener ends; the multiplexed stream goes on.
        closed = true;
        lock.unlock();
        if (finalEvent) funnel->PushTagged(tag, std::move(finalEvent));
        return;
    }
    if (finalEvent) events.push_back(std::move(finalEvent));
    closed = true;
    Notify(lock);
}

// Emptying the queue resets the byte count, so the cap measures only what the reader has not yet
// taken.
void EventStream::Take(std::vector<Frame>* out, bool* isClosed) {
    std::lock_guard lock(mutex);
    for (auto& e : events) out->push_back(std::move(e));
    events.clear();
    queuedBytes = 0;
    *isClosed = closed;
}

void EventFunnel::SetWaker(std::function<void()> fn) {
    std::unique_lock lock(mutex);
    wake = std::move(fn);
    const bool now = !events.empty() || closed;
    std::function<void()> call = wake;
    lock.unlock();
    if (now && call) call();
}

void EventFunnel::Take(std::vector<Frame>* out, bool* isClosed) {
    std::lock_guard lock(mutex);
    for (auto& e : events) out->push_back(std::move(e));
    events.clear();
    queuedBytes = 0;
    *isClosed = closed;
}

// True from the moment the stream ended, even while its last frames still wait for Take.
bool EventFunnel::Closed() {
    std::lock_guard lock(mutex);
    return closed;
}

// Adds to the byte count without testing the cap; the next PushTagged sees the sum. An empty
// `frames` with `closeAfter` simply ends the stream.
void EventFunnel::Push(std::vector<Frame> frames, bool closeAfter) {
    std::unique_lock lock(mutex);
    if (closed) return;
    for (auto& f : frames) {
        queuedBytes += f->size();
        events.push_back(std::move(f));
    }
    closed = closeAfter;
    std::function<void()> call = wake;
    lock.unlock();
    if (call) call();
}

// Tag and frame go in under one hold of the lock, so no other listener's frame can come between
// them and be taken for the wrong one.
void EventFunnel::PushTagged(const Frame& tag, Frame frame) {
    std::unique_lock lock(mutex);
    if (closed) return;
    queuedBytes += tag->size() + frame->size();
    if (queuedBytes > kMaxQueuedBytes) {
        // Untagged: the whole stream ends, as a plain stream that fell behind does.
        events.clear();
        events.push_back(std::make_shared<const std::string>(
            "id:\n" + StreamHub::Frame("cancel", "\"the stream fell too far behind\"")));
        closed = true;
    } else {
        events.push_back(tag);
        events.push_back(std::move(frame));
    }
    std::function<void()> call = wake;
    lock.unlock();
    if (call) call();
}

StreamHub::StreamHub(TreeStore& store) : store(store) {
    store.SetCommitListener([this](const std::vector<Change>& changes, TreeReader& reader) {
        Publish(changes, reader);
    });
}

StreamHub::~StreamHub() {
    // Detached before the streams close, so that later commits no longer call into a hub that is
    // going away.
    store.SetCommitListener(nullptr);
    CloseAll();
}

// The blank line ends the event. `data` must hold no raw line break, since it is written as a
// single data line.
std::string StreamHub::Frame(const char* event, const std::string& data) {
    std::string out = "event: ";
    out += event;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

std::shared_ptr<EventStream> StreamHub::Open(const std::string& ns, const Path& path) {
    return Open(ns, path, nullptr, nullptr);
}

std::shared_ptr<EventStream> StreamHub::Open(const std::string& ns, const Path& path,
                                             std::shared_ptr<EventFunnel> funnel,
                                             EventStream::Frame tag) {
    {
        std::lock_guard lock(mutex);
        if (closing) return nullptr;
    }
    // The constructor is private, out of reach of std::make_shared.
    std::shared_ptr<EventStream> stream(
        new EventStream(ns, path, std::move(funnel), std::move(tag)));
    // The job holds no ownership: if the caller drops the stream before its turn, lock() yields
    // null and nothing is read.
    std::weak_ptr<EventStream> weak = stream;
    // Reading the snapshot and joining the fan-out on the committer means no write can fall
    // between the two. A listener that left before its turn is not read for.
    const bool queued = store.ExclusiveLater([this, weak](TreeReader& reader) {
        auto s = weak.lock();
        if (!s) return;
        // Cached frames are valid for one snapshot only. Three streams opened at one path under
        // snapshot 7 cost one read; the first job under snapshot 8 clears the cache. Snapshot 0 is
        // never reused.
        if (reader.Snapshot() == 0 || reader.Snapshot() != framedSnapshot) {
            firstFrames.clear();
            framedSnapshot = reader.Snapshot();
        }
        std::shared_ptr<const std::string>& first = firstFrames[{s->ns, s->path}];
        if (!first || reader.Snapshot() == 0) {
            Json value;
            std::string error;
            if (!reader.Read(s->ns, s->path, &value, &error)) {
                // Removes the null entry the lookup created; `first` dangles from here on.
                firstFrames.erase({s->ns, s->path});
                s->Close(std::make_shared<const std::string>(Frame("cancel", "\"storage error\"")));
                return;
            }
            first = std::make_shared<const std::string>(Frame("put", EventData({}, Render(value))));
        }
        const std::shared_ptr<const std::string> frame = first;
        std::lock_guard lock(mutex);
        // Both may have changed since Open returned. Without the `removed` test, a stream removed
        // before its turn would be registered afterwards and stay in the map.
        if (closing || s->removed) return;
        s->Push(frame);
        streams[s->ns][s->path].push_back(s);
        ++openCount;
    });
    return queued ? stream : nullptr;
}

void StreamHub::Remove(const std::shared_ptr<EventStream>& stream) {
    std::lock_guard lock(mutex);
    // Set even when the stream is not in the map yet, which tells a pending opening job to skip
    // it.
    stream->removed = true;
    auto it = streams.find(stream->ns);
    if (it == streams.end()) return;
    auto at = it->second.find(stream->path);
    if (at == it->second.end()) return;
    Listeners& list = at->second;
    const auto before = list.size();
    list.erase(std::remove(list.begin(), list.end(), stream), list.end());
    // Counts what was really erased, so removing a stream twice subtracts nothing the second time.
    openCount -= before - list.size();
    if (list.empty()) it->second.erase(at);
    if (it->second.empty()) streams.erase(it);
}

bool StreamHub::Adopt(const std::shared_ptr<EventFunnel>& funnel) {
    std::lock_guard lock(mutex);
    if (closing) return false;
    // Funnels are held weakly; expired ones are swept at each adoption to keep the list from
    // growing.
    funnels.erase(std::remove_if(funnels.begin(), funnels.end(),
                                 [](const std::weak_ptr<EventFunnel>& f) { return f.expired(); }),
                  funnels.end());
    funnels.push_back(funnel);
    return true;
}

void StreamHub::CloseAll(const std::string& finalEvent) {
    std::lock_guard lock(mutex);
    closing = true;
    EventStream::Frame last;
    if (!finalEvent.empty()) last = std::make_shared<const std::string>(finalEvent);
    // A multiplexed stream hears the final event once, untagged, and ends whole.
    std::vector<EventFunnel::Frame> untagged;
    // The empty id line resets the event id, so the client does not credit this event to the last
    // tagged listener.
    if (last) untagged.push_back(std::make_shared<const std::string>("id:\n" + *last));
    for (auto& weak : funnels)
        if (auto funnel = weak.lock()) funnel->Push(untagged, true);
    funnels.clear();
    // Listeners with a funnel are skipped, as the final event must not reach them tagged as well.
    for (auto& [ns, paths] : streams)
        for (auto& [path, list] : paths)
            for (auto& s : list)
                if (!s->funnel) s->Close(last);
    streams.clear();
    openCount = 0;
}

std::size_t StreamHub::OpenCount() {
    std::lock_guard lock(mutex);
    return openCount;
}

namespace {

// What a stream at `s`, at or above the written path, hears of `change`.
std::string EventAbove(const Change& change, const Path& s) {
    // For a write at a/b/c and a stream at a, the size is 1 and `rel` is b/c.
    Path rel = Tail(change.path, s.size());
    if (!change.patch) return StreamHub::Frame("put", EventData(rel, Render(change.data)));
    Json data = Json::object();
    for (auto m = change.data.begin(); m != change.data.end(); ++m)
        data[m.key()] = Render(m.value());
    return StreamHub::Frame("patch", EventData(rel, data));
}

// Whether a patch at `w` changed anything at or below `s` (a path below `w`).
bool PatchTouches(const Change& change, const Path& s) {
    for (auto m = change.data.begin(); m != change.data.end(); ++m) {
        Path k;
        std::string why;
        SplitRelativePath(m.key(), false, &k, &why);
        // Keys may be paths themselves. A patch at a with key b/c touches streams at a/b (above
        // the key) and a/b/c/d (below it), but not one at a/x.
        Path full = Concat(change.path, k);
        if (IsPrefix(full, s) || IsPrefix(s, full)) return true;
    }
    return false;
}

void PushAll(std::vector<std::shared_ptr<EventStream>>& list, const EventStream::Frame& frame,
             void (EventStream::*push)(EventStream::Frame)) {
    for (auto& stream : list) ((*stream).*push)(frame);
}

}  // namespace

void StreamHub::Publish(const std::vector<Change>& changes, TreeReader& reader) {
    // Held for the whole batch, so streams cannot join or leave between two changes of one commit.
    std::lock_guard lock(mutex);
    for (const Change& change : changes) {
        auto it = streams.find(change.ns);
        if (it == streams.end()) continue;
        auto& paths = it->second;
        const Path& w = change.path;
        // Streams at the written path and above it. Every stream at one path hears the same
        // text: it is framed once and shared.
        for (std::size_t depth = 0; depth <= w.size(); ++depth) {
            // A write at a/b looks up the root, a, and a/b, in that order.
            auto at = paths.find(Path(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(depth)));
            if (at == paths.end()) continue;
            auto frame = std::make_shared<const std::string>(EventAbove(change, at->first));
            PushAll(at->second, frame, &EventStream::Push);
        }
        // Streams below it: the keys that start with the written path follow it in the map.
        for (auto at = paths.upper_bound(w); at != paths.end() && IsPrefix(w, at->first); ++at) {
            const Path& s = at->first;
            if (change.patch && !PatchTouches(change, s)) continue;
            Json value;
            std::string error;
            // A put carries the whole new subtree, so the value is cut out of it. A patch carries
            // only some children, so the stream's value is read back from the store.
            if (!change.patch) {
                value = Child(change.data, Tail(s, w.size()));
            } else if (!reader.Read(change.ns, s, &value, &error)) {
                // The closed streams stay in the map until Remove; later pushes to them return
                // early.
                PushAll(at->second,
                        std::make_shared<const std::string>(Frame("cancel", "\"storage error\"")),
                        &EventStream::Close);
                continue;
            }
            PushAll(at->second,
                    std::make_shared<const std::string>(Frame("put", EventData({}, Render(value)))),
                    &EventStream::Push);
        }
    }
}

}  // namespace server
