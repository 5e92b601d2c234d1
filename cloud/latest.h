// The one way a result crosses threads: work is begun on the thread that starts it, which takes
// a generation; whichever thread finishes the work publishes its value stamped with that
// generation; readers on any thread take the published value whole. Beginning new work makes
// every earlier generation stale, and a value never replaces one of a later generation, so a
// slow superseded query can neither overwrite a newer result nor bring back its own.
//
// A later value of the same generation does replace the earlier one: a transfer publishes its
// progress step by step under the generation of the press that started it.
//
// The lock is held only to swap or copy one pointer; a reader keeps the value it took for as
// long as it likes, unchanged. Completion handlers that touch scene objects still go through
// MainThread; this is for plain values.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace cloud {

template <class T>
class Latest {
  public:
    struct Published {
        std::uint64_t generation = 0;  // 0: the initial value, published by no work
        T value;
    };

    Latest() : Latest(T{}) {}
    explicit Latest(T initial)
        : published_(std::make_shared<const Published>(Published{0, std::move(initial)})) {}
    Latest(const Latest&) = delete;
    Latest& operator=(const Latest&) = delete;

    // Starts new work and returns its generation (1, 2, …); every earlier one stops being the
    // latest.
    std::uint64_t Begin() { return latest_.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Publishes `value` as the result of `generation` unless the published one is of a later
    // generation. True when it was published.
    bool Publish(std::uint64_t generation, T value) {
        auto next = std::make_shared<const Published>(Published{generation, std::move(value)});
        std::shared_ptr<const Published> replaced;  // released outside the lock
        std::lock_guard lock(mutex_);
        if (published_->generation > generation) return false;
        replaced = std::exchange(published_, std::move(next));
        return true;
    }

    // The published value with its generation; never null.
    std::shared_ptr<const Published> Current() const {
        std::lock_guard lock(mutex_);
        return published_;
    }

    // The published value when it answers the latest work begun, else nullptr (while that work
    // runs, and before any was begun).
    std::shared_ptr<const Published> Answer() const {
        auto current = Current();
        if (current->generation == 0 || !IsLatest(current->generation)) return nullptr;
        return current;
    }

    // Whether `generation` is the latest work begun: a completion checks it before it acts.
    bool IsLatest(std::uint64_t generation) const {
        return generation == latest_.load(std::memory_order_acquire);
    }
    std::uint64_t LatestGeneration() const { return latest_.load(std::memory_order_acquire); }

  private:
    std::atomic<std::uint64_t> latest_{0};
    mutable std::mutex mutex_;
    std::shared_ptr<const Published> published_;
};

}  // namespace cloud
