/*
 * Turns one line from the host into a checked Request, and an outcome back into an answer line.
 * Parsing tests the form step by step and stops at the first failure with a Refusal, whose id and
 * message the connection passes to errorAnswer. Ids stay JSON text throughout, so they go into
 * answers unescaped.
 */
#include "plugin/server/request.hpp"

#include "base/format.hpp"
#include "json/json.hpp"
#include "plugin/wire.hpp"
#include "plugin/wire_text.hpp"

namespace plugin::server {

namespace {

std::unexpected<Refusal> refuse(std::string_view id, std::string message) {
  return std::unexpected(Refusal{std::string(id), std::move(message)});
}

bool isUsableId(json::Element id) {
  if (id.kind() == json::Node::Kind::String) return true;
  return id.kind() == json::Node::Kind::Number && readNumber(id.numberText()).kind != WireNumber::Kind::Float;
}

// The id first, as the host reads it first.
std::string answer(std::string_view id, std::string_view member, std::string_view body) {
  std::string line;
  // Room for the line's end, which the writer adds.
  line.reserve(id.size() + member.size() + body.size() + 16);
  line += "{\"id\":";
  line += id;
  line += ",\"";
  line += member;
  line += "\":";
  line += body;
  line += '}';
  return line;
}

}  // namespace

std::expected<Request, Refusal> parseRequest(std::string_view line) {
  auto read = readLine(line, kMaxRequestDepth);
  if (!read) return refuse(kNoId, std::move(read.error()));
  auto document = std::make_shared<const json::Document>(std::move(*read));
  json::Element message = document->root();
  if (message.kind() != json::Node::Kind::Object) return refuse(kNoId, "request is not a JSON object");

  // Until the id has passed its check, refusals carry kNoId; later ones carry idText, so the host
  // can match them to its request.
  auto id = member(message, "id");
  if (!id) return refuse(kNoId, "request has no id");
  if (!isUsableId(*id)) return refuse(kNoId, "request id must be an integer or a string");
  std::string idText;
  writeElement(idText, *id);

  auto method = member(message, "method");
  if (!method) return refuse(idText, "request has no method");
  if (method->kind() != json::Node::Kind::String) return refuse(idText, "request method must be a string");
  std::string name(method->string());

  auto params = member(message, "params");
  if (params && params->kind() != json::Node::Kind::Object) {
    return refuse(idText, base::format("params of %s must be an object", name));
  }
  if (!params) {
    // Parsed once and kept until the process ends, so these Params need no owning document and the
    // request's own can be freed on return.
    static const json::Document kNoParams = *json::readDocument("{}");
    return Request{std::move(idText), std::move(name), Params(nullptr, kNoParams.root())};
  }
  // The params element lies inside the document, so shared ownership moves along with it.
  return Request{std::move(idText), std::move(name), Params(std::move(document), *params)};
}

std::string resultAnswer(std::string_view id, std::string result) {
  // The result is most of a large answer: the line is made around it rather than beside it.
  std::string head = std::string("{\"id\":").append(id).append(",\"result\":");
  // Two extra bytes hold the brace and the writer's newline: id 7 with result {} has a 17-byte
  // head, reserves 21 and yields a 20-byte line.
  result.reserve(head.size() + result.size() + 2);
  result.insert(0, head);
  result += '}';
  return result;
}

// Only the message is escaped; the id must already be valid JSON text.
std::string errorAnswer(std::string_view id, std::string_view message) {
  std::string body = "{\"message\":";
  writeString(body, message);
  body += '}';
  return answer(id, "error", body);
}

}  // namespace plugin::server
