#include "plugin/server/request.hpp"

#include "base/format.hpp"
#include "plugin/json_text.hpp"

namespace plugin::server {

namespace {

bool isUsableId(const nlohmann::json& id) { return id.is_number_integer() || id.is_string(); }

std::unexpected<Refusal> refuse(nlohmann::json id, std::string message) {
  return std::unexpected(Refusal{std::move(id), std::move(message)});
}

std::string dumpReplacingInvalidText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The id first, as the host reads it first.
std::string answer(const nlohmann::json& id, std::string_view member, const nlohmann::json& body) {
  std::string line = "{\"id\":";
  line += dumpReplacingInvalidText(id);
  line += ",\"";
  line += member;
  line += "\":";
  line += dumpReplacingInvalidText(body);
  line += '}';
  return line;
}

}  // namespace

std::expected<Request, Refusal> parseRequest(std::string_view line) {
  // The parser's own texts quote the bytes around the fault; they may hold a secret, so
  // none of them is passed on.
  auto parsed = parseJsonText(line, kMaxRequestDepth);
  if (!parsed) {
    switch (parsed.error().kind) {
      case JsonTextFault::Kind::TooDeep:
        return refuse(nullptr, base::format("request nests deeper than %d levels", kMaxRequestDepth));
      case JsonTextFault::Kind::NumberOutOfRange:
        return refuse(nullptr, "request holds a number beyond the range of a double");
      case JsonTextFault::Kind::Syntax:
        return refuse(nullptr, base::format("request is not valid JSON (error at byte %d)",
                                            static_cast<std::int64_t>(parsed.error().byte)));
    }
  }
  nlohmann::json message = std::move(*parsed);
  if (!message.is_object()) return refuse(nullptr, "request is not a JSON object");

  auto id = message.find("id");
  if (id == message.end()) return refuse(nullptr, "request has no id");
  if (!isUsableId(*id)) return refuse(nullptr, "request id must be an integer or a string");

  auto method = message.find("method");
  if (method == message.end()) return refuse(*id, "request has no method");
  if (!method->is_string()) return refuse(*id, "request method must be a string");

  Request request{*id, method->get<std::string>(), nlohmann::json::object()};
  if (auto params = message.find("params"); params != message.end()) {
    if (!params->is_object()) {
      return refuse(*id, base::format("params of %s must be an object", request.method));
    }
    request.params = std::move(*params);
  }
  return request;
}

std::string resultAnswer(const nlohmann::json& id, const nlohmann::json& result) {
  return answer(id, "result", result);
}

std::string errorAnswer(const nlohmann::json& id, std::string_view message) {
  return answer(id, "error", {{"message", message}});
}

}  // namespace plugin::server
