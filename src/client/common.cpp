/*
 * Turns identifiers into URL paths, carries a request from building to answer, and classifies
 * errors by the answer they hold. objectPath relies on pathSegment to keep an identifier from
 * changing the path's shape. send returns the raw body, which crudWithPayload passes to envelopeOf
 * for decoding.
 */
#include "client/common.hpp"

#include <array>

namespace orvant {

namespace {

// Computed at compile time, with an entry for every byte value, so no lookup can fall outside it.
constexpr std::array<bool, 256> segmentSafe = [] {
  std::array<bool, 256> safe{};
  for (char c = 'a'; c <= 'z'; ++c) safe[static_cast<unsigned char>(c)] = true;
  for (char c = 'A'; c <= 'Z'; ++c) safe[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) safe[static_cast<unsigned char>(c)] = true;
  for (char c : std::string_view("-._~!$&'()*+,;=:@")) safe[static_cast<unsigned char>(c)] = true;
  return safe;
}();

// "." and ".." as a whole segment mean "this" and "parent" to URL resolution, which would
// send the request to the base path or above it; encoded, they stay the identifier.
bool isDotSegment(std::string_view id) { return id == "." || id == ".."; }

}  // namespace

std::string pathSegment(std::string_view id) {
  static constexpr std::string_view hex = "0123456789ABCDEF";
  bool encodeDots = isDotSegment(id);
  std::string segment;
  segment.reserve(id.size());
  for (char c : id) {
    // Where char is signed, byte 0xC3 would be -61 and index before the table.
    auto byte = static_cast<unsigned char>(c);
    if (segmentSafe[byte] && !(encodeDots && c == '.')) {
      segment += c;
    } else {
      segment += '%';
      // High half first: "/" is 0x2F and becomes "%2F".
      segment += hex[byte >> 4];
      segment += hex[byte & 0x0F];
    }
  }
  return segment;
}

std::string objectPath(std::string_view basePath, std::string_view id) {
  return base::format("%s/%s", basePath, pathSegment(id));
}

bool isAnswerWith(const base::Error& error, std::string_view code) {
  // The status is tested first, so errors without an answer never have their text searched.
  return error.answerStatus.has_value() && error.message.find(code) != std::string::npos;
}

bool isNotFound(const base::Error& error) { return isAnswerWith(error, "404"); }

Result<std::string> send(const Orvanter& client, std::string_view method, std::string_view path,
                         const std::optional<QueryParams>& params, std::string body) {
  auto request = client.NewRequest(method, path, params, std::move(body));
  if (!request) return std::unexpected(request.error());
  // Do takes a mutable reference, hence the named local request.
  return client.Do(*request);
}

namespace detail {

Result<Envelope> envelopeOf(std::string_view answer) {
  Envelope envelope;
  if (auto decoded = json::decode(answer, envelope); !decoded) return std::unexpected(decoded.error());
  return envelope;
}

}  // namespace detail

}  // namespace orvant
