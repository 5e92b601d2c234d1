// The C library's stand-ins for the floating-point conversions write and read exactly what the
// standard library does, so a file written by the web build reads the same on the desktop.
#include "engine/platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

template <class Number>
std::string Standard(Number value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "<error>";
}

std::string CLibrary(double value, bool isFloat) {
    char buffer[64];
    auto [end, ec] = engine::c_library::ToChars(buffer, buffer + sizeof buffer, value, isFloat);
    return ec == std::errc() ? std::string(buffer, end) : "<error>";
}

// Values whose shortest text crosses the choices: fixed or scientific (and the tie), trailing
// zeros, the digit count at the type's limits, subnormals, signs and the special values.
const double kValues[] = {
    0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.3, 1.5, 100.0, 1234.5, 0.016666668, 1.0 / 3.0, 2.0 / 3.0,
    0.001, 0.0001, 1e-5, 123456.0, 1e7, 1e15, 1e16, 1e21, 1e22, 1e23, 123456789012345680.0,
    9007199254740993.0, 3.4028234663852886e38, 1.1754943508222875e-38, 1.401298464324817e-45,
    5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.30000000000000004, 4.35, 1e-7,
    -2.5e-10, 299792458.0, 6.02214076e23, 0.5, 25.0, 1e100, 7.0e-3, 65536.0, 16777217.0,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
};

TEST(NumbersShortest, TheCLibraryWritesWhatTheStandardLibraryWrites) {
    for (double value : kValues) {
        SCOPED_TRACE(Standard(value));
        EXPECT_EQ(CLibrary(value, false), Standard(value));
        const float narrow = static_cast<float>(value);
        EXPECT_EQ(CLibrary(narrow, true), Standard(narrow));
    }
    EXPECT_EQ(CLibrary(std::nan(""), false), Standard(std::nan("")));
}

// Floats spread over every exponent, including the powers of two where the values around one
// are spaced unevenly and the shortest text is hardest to find.
TEST(NumbersShortest, AgreesAcrossTheFloatRange) {
    int differences = 0;
    for (std::uint32_t bits = 1; bits < 0x7f800000u && differences < 5; bits += 65521) {
        for (std::uint32_t near : {bits, bits & 0xff800000u}) {
            const float value = engine::BitCast<float>(near);
            if (CLibrary(value, true) != Standard(value)) {
                ++differences;
                ADD_FAILURE() << Standard(value) << " written as " << CLibrary(value, true);
            }
        }
    }
}

TEST(NumbersPrecision, TheCLibraryFormatsAsPrintfDoes) {
    const std::chars_format formats[] = {std::chars_format::general, std::chars_format::fixed,
                                         std::chars_format::scientific};
    for (double value : kValues) {
        for (std::chars_format format : formats) {
            for (int precision : {0, 3, 7, 17}) {
                const float narrow = static_cast<float>(value);
                char a[512], b[512];
                auto sa = std::to_chars(a, a + sizeof a, narrow, format, precision);
                auto sb = engine::c_library::ToChars(b, b + sizeof b, narrow, format, precision);
                ASSERT_EQ(sa.ec, std::errc());
                ASSERT_EQ(sb.ec, std::errc());
                EXPECT_EQ(std::string(b, sb.ptr), std::string(a, sa.ptr))
                    << value << " format " << static_cast<int>(format) << " precision " << precision;
            }
        }
    }
}

TEST(NumbersRead, TheCLibraryReadsWhatTheStandardLibraryReads) {
    // What is read, where reading stops and which error, for texts around the edges of the
    // grammar: signs the standard refuses, white space, hexadecimal, range and partial numbers.
    const char* texts[] = {
        "0", "-0", "1.5", "-1.5", ".5", "5.", ".", "-", "+1", " 1", "1 ", "1e5", "1E5", "1e+5",
        "1e-5", "1e", "1e+", "1.5e3x", "0x1p3", "inf", "-inf", "Infinity", "infinite", "nan",
        "nan(123)", "NaN", "1e40", "1e-50", "1e400", "1e-400", "3.4028236e38", "1,5", "12abc",
        "0.1234567890123456789", "", "e5", "-.5e-2", "00012", "1.17549e-38", "1e-45",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(std::string("'") + text + "'");
        const char* end = text + std::strlen(text);
        for (auto format : {std::chars_format::general, std::chars_format::fixed,
                            std::chars_format::scientific}) {
            double want = 42, got = 42;
            auto a = std::from_chars(text, end, want, format);
            auto b = engine::c_library::FromChars(text, end, got, format, false);
            EXPECT_EQ(b.ptr - text, a.ptr - text);
            EXPECT_EQ(b.ec, a.ec);
            if (!std::isnan(want)) {
                EXPECT_EQ(got, want);
            }

            float wantFloat = 42;
            double gotFloat = 42;
            auto c = std::from_chars(text, end, wantFloat, format);
            auto d = engine::c_library::FromChars(text, end, gotFloat, format, true);
            EXPECT_EQ(d.ptr - text, c.ptr - text);
            EXPECT_EQ(d.ec, c.ec);
            if (!std::isnan(wantFloat)) {
                EXPECT_EQ(static_cast<float>(gotFloat), wantFloat);
            }
        }
    }
}

TEST(NumbersBitCast, KeepsEveryBit) {
    EXPECT_EQ(engine::BitCast<std::uint32_t>(1.0f), 0x3f800000u);
    EXPECT_EQ(engine::BitCast<std::uint32_t>(-0.0f), 0x80000000u);
    EXPECT_EQ(engine::BitCast<float>(0x7f800000u), std::numeric_limits<float>::infinity());
}

}  // namespace
// clang-format on
