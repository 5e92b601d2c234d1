#include "engine/core/scheduler.h"

#include <algorithm>

#include "engine/core/time.h"

namespace engine {

void Scheduler::Invoke(const Trackable& owner, const std::string& name, double delay,
                       std::function<void()> fn, double rate) {
    auto call = std::make_shared<Call>();
    call->owner = &owner;
    call->alive = owner.Token();
    call->name = name;
    call->due = Time::time() + std::max(0.0, delay);
    call->rate = rate > 0 ? std::max(rate, minimumRate) : 0;
    call->seq = nextSeq_++;
    call->fn = std::move(fn);
    calls_.push_back(std::move(call));
}

void Scheduler::Cancel(const Trackable& owner) {
    for (auto& c : calls_)
        if (c->owner == &owner) c->cancelled = true;
    Sweep();
}

void Scheduler::Cancel(const Trackable& owner, const std::string& name) {
    for (auto& c : calls_)
        if (c->owner == &owner && c->name == name) c->cancelled = true;
    Sweep();
}

bool Scheduler::IsPending(const Trackable& owner, const std::string& name) const {
    for (auto& c : calls_)
        if (c->owner == &owner && c->name == name && Live(*c)) return true;
    return false;
}

std::size_t Scheduler::PendingCount() const {
    std::size_t n = 0;
    for (auto& c : calls_) n += Live(*c) ? 1 : 0;
    return n;
}

void Scheduler::Clear() {
    for (auto& c : calls_) c->cancelled = true;
    Sweep();
}

void Scheduler::Sweep() {
    // While calls run, the list must not shift under RunDue; it sweeps when it is done.
    if (running_) return;
    std::erase_if(calls_, [this](const std::shared_ptr<Call>& c) { return !Live(*c); });
}

void Scheduler::RunDue(double now) {
    if (running_) return;
    const double limit = now + Time::timeEpsilon;
    const std::uint64_t firstNew = nextSeq_;
    auto later = [](const std::shared_ptr<Call>& a, const std::shared_ptr<Call>& b) {
        return a->due != b->due ? a->due > b->due : a->seq > b->seq;
    };

    due_.clear();
    for (auto& c : calls_)
        if (Live(*c) && c->due <= limit) due_.push_back(c);
    if (due_.empty()) return;

    // A min-heap on (due, seq): a repeating call goes back in with its next due time, so a
    // frame longer than the rate runs it once for each due time it has passed, in order.
    running_ = true;
    std::make_heap(due_.begin(), due_.end(), later);
    while (!due_.empty()) {
        std::pop_heap(due_.begin(), due_.end(), later);
        std::shared_ptr<Call> call = std::move(due_.back());
        due_.pop_back();
        if (!Live(*call) || call->seq >= firstNew) continue;
        if (call->rate > 0) {
            call->due += call->rate;
        } else {
            call->cancelled = true;  // one-shot: gone once it has run
        }
        // The call may cancel itself or schedule others; `call` keeps its function alive, and
        // nothing is swept before the pass ends.
        if (call->fn) call->fn();
        if (call->rate > 0 && Live(*call) && call->due <= limit) {
            due_.push_back(call);
            std::push_heap(due_.begin(), due_.end(), later);
        }
    }
    running_ = false;
    Sweep();
}

}  // namespace engine
