#include "cloud/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace cloud {
namespace {

TEST(WorkerPoolTest, ShutdownWakesTheRunningJobDropsTheQueuedOnesAndJoins) {
    WorkerPool pool(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false, shuttingDownWhenWoken = false;
    std::atomic<bool> runningReturned{false}, queuedRan{false};

    // The running job waits for something only the shutdown's wake-up gives it.
    pool.OnShutdown([&] {
        std::lock_guard lock(mutex);
        shuttingDownWhenWoken = pool.ShuttingDown();
        released = true;
        changed.notify_all();
    });
    pool.Post([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        runningReturned = true;
    });
    auto queuedCapture = std::make_shared<int>(0);
    pool.Post([&queuedRan, queuedCapture] { queuedRan = true; });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }

    pool.Shutdown();
    EXPECT_TRUE(shuttingDownWhenWoken);
    EXPECT_TRUE(runningReturned);  // joined: the job had returned before Shutdown did
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(queuedCapture.use_count(), 1);  // the dropped job is gone, captures and all

    auto lateCapture = std::make_shared<int>(0);
    pool.Post([lateCapture] { ADD_FAILURE() << "a job posted after the shutdown ran"; });
    EXPECT_EQ(lateCapture.use_count(), 1);
    pool.Shutdown();  // a second one does nothing
}

}  // namespace
}  // namespace cloud
