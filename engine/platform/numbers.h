// Number text in one place: floating-point to_chars/from_chars and bit_cast. The desktop's
// standard library has them all; the web build's older libc++ lacks the floating-point
// conversions and bit_cast, and there the C library stands in with the same output, so a file
// written by one build reads the same in the other. Never consults the process locale.
#pragma once

#include <charconv>
#include <cstring>
#include <type_traits>
#include <version>

#if defined(__cpp_lib_bit_cast)
#include <bit>
#endif

namespace engine {

// The shortest text that reads back to the same value, as std::to_chars(first, last, value).
std::to_chars_result ToChars(char* first, char* last, float value);
std::to_chars_result ToChars(char* first, char* last, double value);
// With a format and a precision, as printf's %g, %f or %e (std::to_chars with both).
std::to_chars_result ToChars(char* first, char* last, float value, std::chars_format format,
                             int precision);
std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                             int precision);

// As std::from_chars: no leading white space or '+', no hexadecimal; a value beyond the type's
// range is result_out_of_range and leaves `value` as it was.
std::from_chars_result FromChars(const char* first, const char* last, float& value,
                                 std::chars_format format = std::chars_format::general);
std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                 std::chars_format format = std::chars_format::general);

// The C library's versions of the above, used where the standard library has none; always
// built, so the desktop's tests hold them to the standard library's output.
namespace c_library {
std::to_chars_result ToChars(char* first, char* last, double value, bool isFloat);
std::to_chars_result ToChars(char* first, char* last, double value, std::chars_format format,
                             int precision);
std::from_chars_result FromChars(const char* first, const char* last, double& value,
                                 std::chars_format format, bool isFloat);
}  // namespace c_library

template <class To, class From>
To BitCast(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>);
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#else
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
#endif
}

}  // namespace engine
