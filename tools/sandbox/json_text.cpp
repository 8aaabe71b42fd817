/*
 * Parses JSON from outside under one shared pair of bounds; parseJson drops the cause of a
 * failure, while parsedBody turns it into an HTTP refusal.
 */
#include "sandbox/json_text.hpp"

#include "jsontext/read.hpp"

namespace sandbox {

namespace {

constexpr jsontext::Bounds kBounds{.maxDepth = maxJsonDepth, .maxBytes = maxParsedJsonBytes};

}  // namespace

std::optional<Json> parseJson(std::string_view text) {
  auto value = jsontext::readOrdered(text, kBounds);
  if (!value) return std::nullopt;
  return std::move(*value);
}

Answer<Json> parsedBody(std::string_view body) {
  auto value = jsontext::readOrdered(body, kBounds);
  if (value) return std::move(*value);
  if (value.error().kind == jsontext::Fault::Kind::TooLarge) {
    // Shifting by 20 turns bytes into MiB, so the message says 256.
    return refuse(413, "the request body would take more than %d MiB once read", int(maxParsedJsonBytes >> 20));
  }
  // Faults of a kind other than TooLarge share this answer.
  return refuse(400, "the request body is not valid JSON nested at most %d deep", maxJsonDepth);
}

}  // namespace sandbox
