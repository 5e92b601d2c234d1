/*
 * Measures real time as the distance from startWall_ on a clock that never runs backwards.
 */
#include "engine/core/time.h"

#include <chrono>

namespace engine {

namespace {
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double Time::realtimeSinceStartup() {
    return SteadySeconds() - startWall_;
}

}  // namespace engine
