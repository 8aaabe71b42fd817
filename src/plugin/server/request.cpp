#include "plugin/server/request.hpp"

#include "base/format.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "plugin/json_text.hpp"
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

// A line the document reader refused, read again by the protocol's JSON library, whose
// findings (and byte positions) the host has always been told. The library's own texts
// quote the bytes around the fault; they may hold a secret, so none of them is passed on.
std::expected<json::Document, Refusal> reread(std::string_view line) {
  auto parsed = parseJsonText(line, kMaxRequestDepth);
  if (!parsed) {
    switch (parsed.error().kind) {
      case JsonTextFault::Kind::TooDeep:
        return refuse(kNoId, base::format("request nests deeper than %d levels", kMaxRequestDepth));
      case JsonTextFault::Kind::NumberOutOfRange:
        return refuse(kNoId, "request holds a number beyond the range of a double");
      case JsonTextFault::Kind::Syntax:
        return refuse(kNoId, base::format("request is not valid JSON (error at byte %d)",
                                          static_cast<std::int64_t>(parsed.error().byte)));
    }
  }
  // The library takes a few texts the reader does not (a zero with a huge exponent, such as
  // 0e400): its own text of them reads alike.
  auto again = json::readDocument(parsed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!again) return refuse(kNoId, base::format("request cannot be read: %s", again.error().message));
  return std::move(*again);
}

// The document of a line, read once. What the reader would take where the library does not
// (ill-formed UTF-8, which it repairs) is left to the library. Hosts write valid UTF-8.
std::expected<json::Document, Refusal> readLine(std::string_view line) {
  if (json::utf8::firstInvalid(line) == std::string_view::npos) {
    if (auto document = json::readDocument(line)) return std::move(*document);
  }
  return reread(line);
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
  auto read = readLine(line);
  if (!read) return std::unexpected(std::move(read.error()));
  auto document = std::make_shared<const json::Document>(std::move(*read));
  json::Element message = document->root();
  if (message.kind() != json::Node::Kind::Object) return refuse(kNoId, "request is not a JSON object");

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
    static const json::Document kNoParams = *json::readDocument("{}");
    return Request{std::move(idText), std::move(name), Params(nullptr, kNoParams.root())};
  }
  return Request{std::move(idText), std::move(name), Params(std::move(document), *params)};
}

std::string resultAnswer(std::string_view id, std::string result) {
  // The result is most of a large answer: the line is made around it rather than beside it.
  std::string head = std::string("{\"id\":").append(id).append(",\"result\":");
  result.reserve(head.size() + result.size() + 2);
  result.insert(0, head);
  result += '}';
  return result;
}

std::string errorAnswer(std::string_view id, std::string_view message) {
  std::string body = "{\"message\":";
  writeString(body, message);
  body += '}';
  return answer(id, "error", body);
}

}  // namespace plugin::server
