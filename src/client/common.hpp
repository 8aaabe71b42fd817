#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "client/orvanter.hpp"
#include "json/json.hpp"

// The pieces every object service is built from: one identifier as one path segment, the
// generic exchange of one record, and the test for an object that is gone.
namespace orvant {

// The identifier as one path segment: every byte outside the letters, digits, the
// unreserved marks - . _ ~, the sub-delimiters ! $ & ' ( ) * + , ; = and : @ is
// percent-encoded, so that "/", "?", "#", "%" and spaces cannot add segments or start a
// query or fragment. The dots of an identifier that is "." or ".." are encoded as well.
std::string pathSegment(std::string_view id);

// The path of one object: the service's base path, a slash and the identifier as one segment.
std::string objectPath(std::string_view basePath, std::string_view id);

// Whether the error is an answer of the service outside the success range whose text
// holds `code` anywhere ("server returned 404 Not Found\n..."). A transport, time-out or
// decoding error never is, whatever its text holds: a URL with port 40404 or an
// identifier "a404" in a refused connection's text must not read as the service's verdict.
bool isAnswerWith(const base::Error& error, std::string_view code);

// Whether an error says the object no longer exists: an answer whose text holds "404".
bool isNotFound(const base::Error& error);

// Builds the request and sends it, returning the answer's body.
Result<std::string> send(const Orvanter& client, std::string_view method, std::string_view path,
                         const std::optional<QueryParams>& params, std::string body);

namespace detail {

template <class P>
concept RecordPointer = std::is_pointer_v<P> || std::is_null_pointer_v<P>;

// The answer's envelope: only "response" matters, whatever else the service adds.
struct Envelope {
  json::Node Response;
};
constexpr auto jsonFields(json::Tag<Envelope>) {
  return json::fields(json::field("response", &Envelope::Response, json::Always));
}

Result<Envelope> envelopeOf(std::string_view answer);

}  // namespace detail

// Sends one record and fills another from the answer's "response" member. The input is
// always sent as the body, GET and DELETE included; an absent input is sent as null. An
// absent output still needs a valid answer, whose response is then dropped. A "response"
// of null, or none at all, leaves the output as it was, unless the answer must carry a
// record (`required` names its kind): then it fails, as a read that keeps what the record
// held would take an object that was found for an empty one.
template <detail::RecordPointer In, detail::RecordPointer Out>
Status crudWithPayload(const Orvanter& client, std::string_view method, std::string_view path, In input, Out output,
                       const std::optional<QueryParams>& params = std::nullopt, std::string_view required = {}) {
  std::string body = "null";
  if constexpr (!std::is_null_pointer_v<In>) {
    if (input != nullptr) {
      auto encoded = json::encode(*input);
      if (!encoded) return std::unexpected(encoded.error());
      body = std::move(*encoded);
    }
  }
  auto answer = send(client, method, path, params, std::move(body));
  if (!answer) return std::unexpected(answer.error());
  // The service took the request: a success answer that cannot be read leaves it done.
  auto taken = [](base::Error error) {
    error.mayHaveTakenEffect = true;
    return std::unexpected(std::move(error));
  };
  auto envelope = detail::envelopeOf(*answer);
  if (!envelope) return taken(envelope.error());
  if (!required.empty() && envelope->Response.isNull()) {
    return taken(base::Error{"the service's answer carries no " + std::string(required)});
  }
  if constexpr (!std::is_null_pointer_v<Out>) {
    if (output != nullptr) {
      if (auto decoded = json::decodeNode(std::move(envelope->Response), *output); !decoded) {
        return taken(decoded.error());
      }
    }
  }
  return {};
}

}  // namespace orvant
