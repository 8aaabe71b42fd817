#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.hpp"

namespace sandbox {

// Objects keep their members in the order the client sent them.
using Json = nlohmann::ordered_json;

// The service's way of saying no: the HTTP status of the answer and the message that goes
// into the envelope's "status".
struct Refusal {
  int status;
  std::string message;
};

template <class T>
using Answer = std::expected<T, Refusal>;

template <class... Args>
std::unexpected<Refusal> refuse(int status, std::string_view pattern, const Args&... args) {
  return std::unexpected(Refusal{status, base::format(pattern, args...)});
}

}  // namespace sandbox
