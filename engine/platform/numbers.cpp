#include "engine/platform/numbers.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace engine {

namespace {

// printf writes the locale's decimal point; the text always carries '.'.
void UseDotForDecimalPoint(char* first, char* last) {
    const char point = *std::localeconv()->decimal_point;
    if (point == '.') return;
    for (char* c = first; c != last; ++c)
        if (*c == point) *c = '.';
}

std::to_chars_result Copy(const std::string& text, char* first, char* last) {
    if (text.size() > static_cast<std::size_t>(last - first))
        return {last, std::errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
}

// Reads with strtod or strtof, which round from the decimal straight to the type.
double ReadBack(const char* text, bool isFloat, char** end) {
    if (isFloat) return std::strtof(text, end);
    return std::strtod(text, end);
}

// The characters a from_chars of `format` would consume at `first`: the length of the longest
// prefix of the form [-]digits[.digits][e[+-]digits], or of "inf", "infinity", "nan",
// "nan(chars)". Zero when there is no number.
std::size_t NumberLength(const char* first, const char* last, std::chars_format format) {
    const char* at = first;
    if (at != last && *at == '-') ++at;
    auto lowerIs = [&](const char* p, const char* word) {
        for (; *word; ++word, ++p)
            if (p == last || (*p | 0x20) != *word) return false;
        return true;
    };
    if (lowerIs(at, "inf")) return (lowerIs(at, "infinity") ? at + 8 : at + 3) - first;
    if (lowerIs(at, "nan")) {
        const char* p = at + 3;
        if (p != last && *p == '(') {
            const char* q = p + 1;
            while (q != last && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
            if (q != last && *q == ')') return q + 1 - first;
        }
        return p - first;
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    int digits = 0;
    while (at != last && isDigit(*at)) ++at, ++digits;
    if (at != last && *at == '.') {
        const char* afterPoint = at + 1;
        int fraction = 0;
        while (afterPoint != last && isDigit(*afterPoint)) ++afterPoint, ++fraction;
        if (digits + fraction > 0) {
            at = afterPoint;
            digits += fraction;
        }
    }
    if (digits == 0) return 0;
    const bool exponentAllowed = format != std::chars_format::fixed;
    if (exponentAllowed && at != last && (*at == 'e' || *at == 'E')) {
        const char* p = at + 1;
        if (p != last && (*p == '+' || *p == '-')) ++p;
        const char* exponentStart = p;
        while (p != last && isDigit(*p)) ++p;
        if (p != exponentStart)
            at = p;
        else if (format == std::chars_format::scientific)
            return 0;
    } else if (format == std::chars_format::scientific) {
        return 0;
    }
    return at - first;
}

// A positive finite value's shortest digits d0 d1 ... (no trailing zeros) and the exponent of
// d0: value = d0.d1... × 10^exponent.
struct Shortest {
    std::string digits;
    int exponent = 0;
};

bool ReadsBackAs(long long mantissa, int scale, double value, bool isFloat) {
    char text[64];
    std::snprintf(text, sizeof text, "%llde%d", mantissa, scale);
    return ReadBack(text, isFloat, nullptr) == value;
}

// The fewest significant digits that read back to the value (9 always do for a float, 17 for a
// double). printf rounds to the nearest decimal of each length; where the values around this
// one are spaced unevenly (at a power of two) the nearest can miss while its neighbour on the
// other side reads back, so that neighbour is tried too.
Shortest ShortestDigits(double value, bool isFloat) {
    if (value == 0) return {"0", 0};
    const int most = isFloat ? std::numeric_limits<float>::max_digits10
                             : std::numeric_limits<double>::max_digits10;
    long long mantissa = 0;
    int exponent = 0;
    for (int count = 1; count <= most; ++count) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", count - 1, value);
        // text is d[.ddd]e±XX in the locale's notation: gather its digits and its exponent.
        mantissa = 0;
        const char* at = text;
        for (; *at && *at != 'e'; ++at)
            if (*at >= '0' && *at <= '9') mantissa = mantissa * 10 + (*at - '0');
        exponent = std::atoi(at + 1);
        const int scale = exponent - (count - 1);
        long long lowest = 1;
        for (int k = 1; k < count; ++k) lowest *= 10;
        const long long candidates[] = {mantissa, mantissa - 1, mantissa + 1};
        bool found = false;
        for (long long candidate : candidates) {
            // A neighbour that gains or loses a digit is a shorter text, tried already.
            if (candidate < lowest || candidate >= lowest * 10) continue;
            if (ReadsBackAs(candidate, scale, value, isFloat)) {
                mantissa = candidate;
                found = true;
                break;
            }
        }
        if (found) break;
    }
    std::string digits = std::to_string(mantissa);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return {digits, exponent};
}

}  // namespace

namespace c_library {

std::to_chars_result ToChars(char* first, char* last, double value, bool isFloat) {
    if (std::isnan(value)) return Copy(std::signbit(value) ? "-nan" : "nan", first, last);
    if (std::isinf(value)) return Copy(value < 0 ? "-inf" : "inf", first, last);
    const bool negative = std::signbit(value);
    const Shortest shortest = ShortestDigits(std::fabs(value), isFloat);
    const std::string& digits = shortest.digits;
    const int exponent = shortest.exponent;
    const int count = static_cast<int>(digits.size());

    // Fixed notation: an integer comes out whole (printf's exact digits, not the shortest ones
    // padded with zeros), anything else with the shortest digits around the point.
    std::string fixed;
    if (exponent >= count - 1) {
        const int needed = std::snprintf(nullptr, 0, "%.0f", std::fabs(value));
        fixed.assign(static_cast<std::size_t>(needed) + 1, '\0');
        std::snprintf(fixed.data(), fixed.size(), "%.0f", std::fabs(value));
        fixed.pop_back();
    } else if (exponent >= 0) {
        fixed = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    } else {
        fixed = "0." + std::string(-exponent - 1, '0') + digits;
    }
    std::string scientific = digits.substr(0, 1);
    if (count > 1) scientific += "." + digits.substr(1);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    scientific += exponentText;
    // Whichever is shorter, fixed on a tie.
    const std::string& shorter = scientific.size() < fixed.size() ? scientific : fixed;
    return Copy((negative ? "-" : "") + shorter, first, last);
}

std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                             int precision) {
    const char* conversion = format == std::chars_format::fixed        ? "%.*f"
                             : format == std::chars_format::scientific ? "%.*e"
                                                                       : "%.*g";
    if (std::isnan(value)) return Copy(std::signbit(value) ? "-nan" : "nan", first, last);
    if (std::isinf(value)) return Copy(value < 0 ? "-inf" : "inf", first, last);
    const int needed = std::snprintf(nullptr, 0, conversion, precision, value);
    if (needed < 0) return {last, std::errc::value_too_large};
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), conversion, precision, value);
    text.pop_back();
    UseDotForDecimalPoint(text.data(), text.data() + text.size());
    return Copy(text, first, last);
}

std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                 std::chars_format format, bool isFloat) {
    const std::size_t length = NumberLength(first, last, format);
    if (length == 0) return {first, std::errc::invalid_argument};
    std::string copy(first, length);
    const char point = *std::localeconv()->decimal_point;
    if (point != '.')
        for (char& c : copy)
            if (c == '.') c = point;
    char* end = nullptr;
    errno = 0;
    const double read = ReadBack(copy.c_str(), isFloat, &end);
    const bool rangeError = errno == ERANGE;
    // The C library flags a subnormal result too; from_chars refuses only what overflows to
    // infinity or what underflows to zero from a non-zero text.
    if (rangeError && (std::isinf(read) || read == 0))
        return {first + length, std::errc::result_out_of_range};
    value = read;
    return {first + length, std::errc()};
}

}  // namespace c_library

std::to_chars_result ToChars(char* first, char* last, float value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::to_chars(first, last, value);
#else
    return c_library::ToChars(first, last, value, true);
#endif
}

std::to_chars_result ToChars(char* first, char* last, double value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::to_chars(first, last, value);
#else
    return c_library::ToChars(first, last, value, false);
#endif
}

std::to_chars_result ToChars(char* first, char* last, float value, std::chars_format format,
                             int precision) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::to_chars(first, last, value, format, precision);
#else
    return c_library::ToChars(first, last, static_cast<double>(value), format, precision);
#endif
}

std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                             int precision) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::to_chars(first, last, value, format, precision);
#else
    return c_library::ToChars(first, last, value, format, precision);
#endif
}

std::from_chars_result FromChars(const char* first, const char* last, float& value,
                                 std::chars_format format) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::from_chars(first, last, value, format);
#else
    double read = 0;
    auto result = c_library::FromChars(first, last, read, format, true);
    if (result.ec == std::errc()) value = static_cast<float>(read);
    return result;
#endif
}

std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                 std::chars_format format) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    return std::from_chars(first, last, value, format);
#else
    return c_library::FromChars(first, last, value, format, false);
#endif
}

}  // namespace engine
