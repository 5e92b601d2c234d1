#pragma once
// Server-sent event streams and their fan-out. The hub listens to the tree store's commits (the
// store never calls it directly) and queues, for every open stream whose path is an ancestor or
// a descendant of a written path, the event that stream must hear, in commit order.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/core/tree_store.h"

namespace server {

class EventFunnel;

// One listener's queue. Frames are shared: one write's text is encoded once and queued by
// reference at every listener that hears it.
class EventStream {
  public:
    using Frame = std::shared_ptr<const std::string>;

    // `wake` is called, on whichever thread queued, each time frames were queued or the stream
    // ended; it must only hand that news over. Called at once when something is queued already.
    void SetWaker(std::function<void()> wake);
    // Appends the queued frames to *out. *closed turns true once the stream has ended.
    void Take(std::vector<Frame>* out, bool* closed);

    const std::string ns;
    const Path path;

  private:
    friend class StreamHub;
    EventStream(std::string ns, Path path, std::shared_ptr<EventFunnel> funnel, Frame tag)
        : ns(std::move(ns)),
          path(std::move(path)),
          funnel(std::move(funnel)),
          tag(std::move(tag)) {}
    void Push(Frame event);
    void Close(Frame finalEvent);
    void Notify(std::unique_lock<std::mutex>& lock);

    // A listener of a multiplexed stream queues nothing of its own: its frames go to the
    // stream's funnel, each after its tag.
    const std::shared_ptr<EventFunnel> funnel;
    const Frame tag;
    std::mutex mutex;
    std::function<void()> wake;
    std::deque<Frame> events;
    std::size_t queuedBytes = 0;
    bool closed = false;
    bool removed = false;  // guarded by the hub's mutex
};

// The one queue of a multiplexed stream: the frames of all its listeners in the order they were
// queued (so in commit order across listeners too), each after the tag line of its listener.
// Frames stay shared: a tag costs one small string per listener, not a copy of the event.
class EventFunnel {
  public:
    using Frame = EventStream::Frame;

    // As EventStream's.
    void SetWaker(std::function<void()> wake);
    void Take(std::vector<Frame>* out, bool* closed);
    // Queues frames of the stream itself (not of a listener); `closeAfter` ends the stream.
    void Push(std::vector<Frame> frames, bool closeAfter);
    bool Closed();

  private:
    friend class EventStream;
    void PushTagged(const Frame& tag, Frame frame);

    std::mutex mutex;
    std::function<void()> wake;
    std::deque<Frame> events;
    std::size_t queuedBytes = 0;
    bool closed = false;
};

class StreamHub {
  public:
    explicit StreamHub(TreeStore& store);
    ~StreamHub();

    // Opens a stream at `path` whose first event is the put of the whole subtree. It is read
    // on the committer, so the stream hears exactly the writes after it; the call itself does
    // not wait. Null when the hub is shutting down.
    std::shared_ptr<EventStream> Open(const std::string& ns, const Path& path);
    // The same for one listener of a multiplexed stream: its frames go into `funnel`, each
    // after `tag` (an SSE "id:" line naming the listener).
    std::shared_ptr<EventStream> Open(const std::string& ns, const Path& path,
                                      std::shared_ptr<EventFunnel> funnel, EventStream::Frame tag);
    void Remove(const std::shared_ptr<EventStream>& stream);
    // Makes CloseAll end a multiplexed stream too, listeners or not; false when the hub is
    // shutting down.
    bool Adopt(const std::shared_ptr<EventFunnel>& funnel);
    // Ends every stream, after `finalEvent` (a frame; empty: none), and refuses new ones.
    void CloseAll(const std::string& finalEvent = {});
    std::size_t OpenCount();

    static std::string Frame(const char* event, const std::string& data);

  private:
    void Publish(const std::vector<Change>& changes, TreeReader& reader);

    TreeStore& store;
    // The first frames of the streams opened in one run of the store's exclusive jobs, by
    // namespace and path: a hundred listeners of one path are read and framed once. The
    // committer alone uses them.
    std::uint64_t framedSnapshot = 0;
    std::map<std::pair<std::string, Path>, std::shared_ptr<const std::string>> firstFrames;
    std::mutex mutex;
    bool closing = false;
    // The streams of each namespace by path. A write finds who hears it in the time of its own
    // path's depth plus its listeners: the paths above it are looked up one by one, the paths
    // below it are one range of the ordered map.
    using Listeners = std::vector<std::shared_ptr<EventStream>>;
    std::unordered_map<std::string, std::map<Path, Listeners>> streams;
    std::vector<std::weak_ptr<EventFunnel>> funnels;
    std::size_t openCount = 0;
};

}  // namespace server
