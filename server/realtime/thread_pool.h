#pragma once
// The request threads. Every open event stream holds one thread for its whole life, so a fixed
// pool either starves ordinary requests behind streams or wastes threads in an embedded game.
// This pool starts a thread whenever none is idle, up to a cap, and lets idle ones retire.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace server {

class ElasticThreadPool : public httplib::TaskQueue {
  public:
    explicit ElasticThreadPool(std::size_t maxThreads) : maxThreads(maxThreads) {}
    ~ElasticThreadPool() override { shutdown(); }
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void Work();
    std::size_t maxThreads;
    std::mutex mutex;
    std::condition_variable wake, retired;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0, idle = 0;
    bool stopping = false;
};

}  // namespace server
