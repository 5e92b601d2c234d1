// Errors from outside input (files, network, decoding) come back as values. Both are
// [[nodiscard]]: a caller checks the outcome, or says in a (void) cast with a comment why it
// may not matter.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace engine {

struct Error {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& Value() { return std::get<0>(v_); }
    const T& Value() const { return std::get<0>(v_); }
    const std::string& ErrorMessage() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

// For operations with nothing to return but success.
struct Done {};
using Status = Result<Done>;
inline Status Ok() {
    return Done{};
}

}  // namespace engine
