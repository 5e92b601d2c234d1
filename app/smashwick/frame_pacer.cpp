#include "app/smashwick/frame_pacer.h"

#include <thread>

namespace smashwick {

FramePacer::FramePacer(double periodSeconds, Now now, Sleep sleep)
    : period_(periodSeconds > 0 ? std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(periodSeconds))
                                : Clock::duration::zero()),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](Clock::duration d) { std::this_thread::sleep_for(d); })) {}

void FramePacer::WaitForFrame(long long k) {
    if (period_ == Clock::duration::zero()) return;
    if (!started_) {
        started_ = true;
        firstFrame_ = k;
        start_ = now_();
        return;
    }
    // Measured from the start, not from the previous frame, so rounding never accumulates.
    const Clock::time_point due = start_ + period_ * (k - firstFrame_);
    // A sleep may end early (a signal); go on until the moment has come.
    for (Clock::time_point t = now_(); t < due; t = now_()) sleep_(due - t);
}

}  // namespace smashwick
