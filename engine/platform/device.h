// Facts about the device and the process.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Device {
  public:
    static std::string DeviceName();          // host name, or "Unknown device"
    static std::string ApplicationVersion();  // from the build, e.g. "0.1.0"
    static std::string SystemLanguage();      // English name, e.g. "English", "German"
    // Local wall-clock time in ticks: 100 ns units since 0001-01-01 00:00 local time.
    static std::int64_t LocalTicks();
    // The same measure for a moment given as Unix time (seconds and nanoseconds since
    // 1970-01-01 UTC), in the process's time zone.
    static std::int64_t LocalTicksAt(std::int64_t unixSeconds, std::int32_t nanoseconds = 0);
    // Overrides the local clock (--now): `ticks` at the moment of the call, advancing with
    // game time from then on.
    static void SetLocalTimeOverride(std::int64_t ticks);
    static std::string NewUuid();  // v4, 36 lower-case characters
    // Uniform random numbers from one process-wide generator (seedable for tests).
    static int RandomInt(int minInclusive, int maxExclusive);
    static float RandomFloat(float minInclusive, float maxInclusive);
    static void Seed(std::uint64_t seed);
};

}  // namespace engine
