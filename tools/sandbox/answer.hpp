#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/http.hpp"

namespace sandbox {

// Objects keep their members in the order the client sent them.
using Json = nlohmann::ordered_json;

// The service's way of saying no: the HTTP status of the answer and the message that goes
// into the envelope's "status".
using common::Answer;
using common::Refusal;
using common::refuse;

}  // namespace sandbox
