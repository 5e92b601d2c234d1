#pragma once
// Server-sent event streams and their fan-out. The hub listens to the tree store's commits (the
// store never calls it directly) and queues, for every open stream whose path is an ancestor or
// a descendant of a written path, the event that stream must hear, in commit order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/core/tree_store.h"

namespace server {

class EventStream {
  public:
    // Waits up to `timeout` for events. Returns the queued event texts (SSE-framed), or an
    // empty list on timeout. *closed turns true once the stream has ended.
    std::vector<std::string> Wait(std::chrono::milliseconds timeout, bool* closed);

    const std::string ns;
    const Path path;

  private:
    friend class StreamHub;
    EventStream(std::string ns, Path path) : ns(std::move(ns)), path(std::move(path)) {}
    void Push(std::string event);
    void Close(std::string finalEvent);

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> events;
    std::size_t queuedBytes = 0;
    bool closed = false;
};

class StreamHub {
  public:
    explicit StreamHub(TreeStore& store);
    ~StreamHub();

    // Opens a stream at `path` whose first queued event is the put of the whole subtree. Null
    // when the hub is shutting down.
    std::shared_ptr<EventStream> Open(const std::string& ns, const Path& path);
    void Remove(const std::shared_ptr<EventStream>& stream);
    // Ends every stream and refuses new ones.
    void CloseAll();
    std::size_t OpenCount();

    static std::string Frame(const char* event, const std::string& data);

  private:
    void Publish(const std::vector<Change>& changes, TreeReader& reader);

    TreeStore& store;
    std::mutex mutex;
    bool closing = false;
    std::unordered_map<std::string, std::vector<std::shared_ptr<EventStream>>> streams;
};

}  // namespace server
