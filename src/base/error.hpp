#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/format.hpp"

namespace base {

// A failure travels as a value carrying one message, formatted where it arises.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// The outcome of an operation that yields nothing but may fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

template <class... Args>
std::unexpected<Error> failf(std::string_view pattern, const Args&... args) {
  return fail(format(pattern, args...));
}

}  // namespace base
