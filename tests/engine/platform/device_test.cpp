/*
 * Checks the Device functions against fixed dates, locale variables and seeds, and by shape where
 * the result is random or depends on the machine. Time zone, locale, clock override and random
 * seed are process-wide state, so the tests set what they depend on before they call Device.
 */
#include "engine/platform/device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <climits>
#include <ctime>
#include <set>

namespace engine {
namespace {

// The C library takes up a changed TZ reliably only after tzset.
void UseTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

TEST(Device, TicksOfKnownDates) {
    UseTimeZone("UTC");
    struct Case {
        std::int64_t unixSeconds;
        std::int32_t nanoseconds;
        std::int64_t ticks;
    };
    // Ticks count 100 ns steps from the start of year 1. A remainder is cut off, not rounded:
    // 123456789 ns become 1234567 ticks.
    const Case cases[] = {
        {-62135596800, 0, 0},                         // 0001-01-01 00:00
        {0, 0, 621355968000000000},                   // 1970-01-01 00:00
        {1609459200, 0, 637450560000000000},          // 2021-01-01 00:00
        {1609459200, 123456789, 637450560001234567},  // sub-second part in 100 ns steps
        {951782400, 0, 630873792000000000},           // 2000-02-29, a leap day
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Device::LocalTicksAt(c.unixSeconds, c.nanoseconds), c.ticks) << c.unixSeconds;
    }
    // A zone east of Greenwich reads an hour later.
    UseTimeZone("CET-1");
    EXPECT_EQ(Device::LocalTicksAt(1609459200), 637450560000000000 + 36000000000);
}

TEST(Device, LocalTicksFollowsTheClockAndTheOverride) {
    UseTimeZone("UTC");
    // Taken in whole seconds and before the call below, so the clock reading cannot be smaller.
    std::int64_t before = Device::LocalTicksAt(std::time(nullptr));
    std::int64_t now = Device::LocalTicks();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 3600 * 10'000'000LL);

    Device::SetLocalTimeOverride(637450560000000000);
    EXPECT_EQ(Device::LocalTicks(), 637450560000000000);
}

TEST(Device, UuidShape) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = Device::NewUuid();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t p = 0; p < id.size(); ++p) {
            // Dashes at these places give groups of 8, 4, 4, 4 and 12 digits.
            if (p == 8 || p == 13 || p == 18 || p == 23) {
                EXPECT_EQ(id[p], '-') << id;
            } else {
                EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[p])) &&
                            !std::isupper(static_cast<unsigned char>(id[p])))
                    << id;
            }
        }
        // The version digit of a random UUID; the variant digit at 19 is one of 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Device, SystemLanguageFromLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG; an empty value counts as unset. The
    // language code is matched without regard to case.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "English"},        {nullptr, nullptr, "C", "English"},
        {nullptr, nullptr, "C.UTF-8", "English"},      {nullptr, nullptr, "POSIX", "English"},
        {nullptr, nullptr, "de_DE.UTF-8", "German"},   {nullptr, "fr_FR", "de_DE.UTF-8", "French"},
        {"ja_JP.eucJP", "fr_FR", "de_DE", "Japanese"}, {"", "", "pt_BR.UTF-8@x", "Portuguese"},
        {nullptr, nullptr, "ZH_cn", "Chinese"},        {nullptr, nullptr, "xx_YY", "Unknown"},
    };
    for (const Case& c : cases) {
        auto put = [](const char* name, const char* value) {
            // A null removes the variable, while "" sets it to empty, so both forms are tested.
            value ? setenv(name, value, 1) : unsetenv(name);
        };
        put("LC_ALL", c.lcAll);
        put("LC_MESSAGES", c.lcMessages);
        put("LANG", c.lang);
        EXPECT_EQ(Device::SystemLanguage(), c.expected) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(Device, NameAndVersion) {
    EXPECT_FALSE(Device::DeviceName().empty());
    std::string version = Device::ApplicationVersion();
    EXPECT_FALSE(version.empty());
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0]))) << version;
}

TEST(Device, SeededRandomNumbersRepeatAndStayInRange) {
    Device::Seed(7);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i) first.push_back(Device::RandomInt(-3, 4));
    // Seeding again restarts the same sequence. The upper bound is exclusive: -3 to 4 gives -3 up
    // to 3.
    Device::Seed(7);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Device::RandomInt(-3, 4), first[i]);
    for (int v : first) {
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 4);
    }
    // An empty or reversed range gives back its first argument.
    EXPECT_EQ(Device::RandomInt(5, 5), 5);
    EXPECT_EQ(Device::RandomInt(9, 2), 9);
    // The width of this range, 2^32 - 1, does not fit an int.
    Device::RandomInt(INT_MIN, INT_MAX);  // the full span must not overflow
    for (int i = 0; i < 1000; ++i) {
        float f = Device::RandomFloat(1.5f, 2.5f);
        EXPECT_GE(f, 1.5f);
        // Unlike RandomInt, the upper bound itself is allowed here.
        EXPECT_LE(f, 2.5f);
    }
    EXPECT_EQ(Device::RandomFloat(3.0f, 3.0f), 3.0f);
}

}  // namespace
}  // namespace engine
