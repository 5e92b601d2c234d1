/*
 * Answers questions about the machine (host name, language, local time) and hands out random
 * numbers and UUIDs. Local time is counted in 100-nanosecond ticks from 0001-01-01 and follows the
 * wall clock until an override ties it to game time. The clock override and the random generator
 * are each process-wide state behind their own mutex.
 */
#include "engine/platform/device.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <string_view>

#include "engine/core/time.h"
#include "engine/platform/calendar.h"

#ifndef SMASHWICK_VERSION
#define SMASHWICK_VERSION "0.1.0"
#endif

namespace engine {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;

struct LanguageName {
    std::string_view code;
    const char* name;
};

// Codes are lower case because SystemLanguage lowers the locale's language part before comparing.
// Several codes may share a name, as nb, nn and no do.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"}, {"ar", "Arabic"},     {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"ca", "Catalan"},   {"cs", "Czech"},      {"da", "Danish"},     {"de", "German"},
    {"el", "Greek"},     {"en", "English"},    {"es", "Spanish"},    {"et", "Estonian"},
    {"eu", "Basque"},    {"fa", "Persian"},    {"fi", "Finnish"},    {"fo", "Faroese"},
    {"fr", "French"},    {"ga", "Irish"},      {"he", "Hebrew"},     {"hi", "Hindi"},
    {"hr", "Croatian"},  {"hu", "Hungarian"},  {"id", "Indonesian"}, {"is", "Icelandic"},
    {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},     {"lt", "Lithuanian"},
    {"lv", "Latvian"},   {"ms", "Malay"},      {"nb", "Norwegian"},  {"nl", "Dutch"},
    {"nn", "Norwegian"}, {"no", "Norwegian"},  {"pl", "Polish"},     {"pt", "Portuguese"},
    {"ro", "Romanian"},  {"ru", "Russian"},    {"sk", "Slovak"},     {"sl", "Slovenian"},
    {"sr", "Serbian"},   {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},
    {"uk", "Ukrainian"}, {"vi", "Vietnamese"}, {"zh", "Chinese"},
};

struct ClockState {
    std::mutex mutex;
    bool overridden = false;
    std::int64_t baseTicks = 0;
    double baseGameTime = 0;
};

ClockState& Clock() {
    // Built on first call, which C++ makes thread-safe, so the state is ready even for a caller
    // that runs during static initialisation.
    static ClockState state;
    return state;
}

struct RandomState {
    std::mutex mutex;
    std::mt19937_64 generator{std::random_device{}()};
};

RandomState& Random() {
    static RandomState state;
    return state;
}

std::int64_t WallClockLocalTicks() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Device::LocalTicksAt(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec));
}

// Uniform in [0, bound) without the bias of a plain modulo: draws that fall in the short last
// stretch of the 64-bit range are redrawn. Written out rather than taken from <random>'s
// distributions so a seed gives the same numbers with every standard library.
std::uint64_t Below(std::mt19937_64& generator, std::uint64_t bound) {
    // The limit is a multiple of bound, so each remainder is equally likely below it. For bound
    // 10, UINT64_MAX % 10 is 5 and the six highest draws are rejected. bound must not be 0.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t draw;
    do {
        draw = generator();
    } while (draw >= limit);
    return draw % bound;
}

}  // namespace

std::string Device::DeviceName() {
    char name[256] = {};
    // The last byte is held back from gethostname and stays zero, so a name that fills the buffer
    // is still terminated.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Unknown device";
    return name;
}

std::string Device::ApplicationVersion() {
    return SMASHWICK_VERSION;
}

std::string Device::SystemLanguage() {
    const char* value = nullptr;
    // The first variable that is set and not empty wins, in the order POSIX gives them precedence.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(variable);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return "English";
    std::string_view locale(value);
    std::string code;
    // Keeps only the language part: "de_DE.UTF-8" gives "de". The cast to unsigned char is needed
    // because tolower is undefined for negative values other than EOF.
    for (char c : locale.substr(0, locale.find_first_of("_.@-"))) {
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (code == "c" || code == "posix") return "English";
    for (const LanguageName& language : kLanguages) {
        if (language.code == code) return language.name;
    }
    return "Unknown";
}

std::int64_t Device::LocalTicksAt(std::int64_t unixSeconds, std::int32_t nanoseconds) {
    auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        // Outside what the C library can break down: count the moment as UTC.
        return (unixSeconds - DaysFromCivil(1, 1, 1) * 86400) * kTicksPerSecond + nanoseconds / 100;
    }
    // localtime_r has already applied the time zone, so its fields are counted as a plain calendar
    // date. tm_year starts at 1900 and tm_mon at 0. In UTC, 1970-01-01 00:00 is 719162 days, or
    // 621355968000000000 ticks.
    std::int64_t days =
        DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) -
        DaysFromCivil(1, 1, 1);
    std::int64_t secondOfDay =
        local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);  // leap second: :59
    return (days * 86400 + secondOfDay) * kTicksPerSecond + nanoseconds / 100;
}

std::int64_t Device::LocalTicks() {
    ClockState& c = Clock();
    std::lock_guard lock(c.mutex);
    if (!c.overridden) return WallClockLocalTicks();
    // Under an override the clock advances with game time from the moment it was set: 1.5 seconds
    // later it reads 15,000,000 ticks more.
    double elapsed = Time::time() - c.baseGameTime;
    return c.baseTicks + static_cast<std::int64_t>(elapsed * kTicksPerSecond);
}

void Device::SetLocalTimeOverride(std::int64_t ticks) {
    ClockState& c = Clock();
    // The lock covers all three fields, so LocalTicks cannot pair new ticks with an old game time.
    // Calling again restarts the count from the new value.
    std::lock_guard lock(c.mutex);
    c.overridden = true;
    c.baseTicks = ticks;
    c.baseGameTime = Time::time();
}

std::string Device::NewUuid() {
    std::uint8_t bytes[16];
    if (getentropy(bytes, sizeof bytes) != 0) {
        // No system randomness to be had: the process generator is seeded from
        // random_device, good enough for an identifier that only has to be unique.
        RandomState& r = Random();
        std::lock_guard lock(r.mutex);
        std::uint64_t high = r.generator(), low = r.generator();
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(high >> (8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(low >> (8 * i));
        }
    }
    // Six bits are fixed here and on the next line, leaving 122 random ones: 0xff becomes 0x4f in
    // byte 6 and 0xbf in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 grouping, 32 digits and 4 dashes in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
    }
    return text;
}

int Device::RandomInt(int minInclusive, int maxExclusive) {
    // An empty or reversed range returns its lower end, which also keeps the span passed to Below
    // at 1 or more.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Widened before subtracting, since a range such as INT_MIN to INT_MAX spans 4294967295 and
    // would overflow an int.
    auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    RandomState& r = Random();
    std::lock_guard lock(r.mutex);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(Below(r.generator, span)));
}

float Device::RandomFloat(float minInclusive, float maxInclusive) {
    // Written as a negated comparison so that a NaN bound also returns here.
    if (!(maxInclusive > minInclusive)) return minInclusive;
    RandomState& r = Random();
    std::uint64_t draw;
    {
        std::lock_guard lock(r.mutex);
        draw = r.generator();
    }
    // 24 bits give every float step of [0, 1], both ends included.
    double t = static_cast<double>(draw >> 40) / static_cast<double>((1u << 24) - 1);
    // The width is taken in double, where even the span from the lowest to the highest float stays
    // finite. Narrowing back to float rounds, so the result is clamped to the range.
    double value = minInclusive + t * (static_cast<double>(maxInclusive) - minInclusive);
    float result = static_cast<float>(value);
    return result > maxInclusive ? maxInclusive : (result < minInclusive ? minInclusive : result);
}

// Restarts the generator that RandomInt and RandomFloat share, so the same calls in the same order
// repeat their results. NewUuid draws from it only when getentropy fails.
void Device::Seed(std::uint64_t seed) {
    RandomState& r = Random();
    std::lock_guard lock(r.mutex);
    r.generator.seed(seed);
}

}  // namespace engine
