/*
 * Turns a request line into a checked Request or a Refusal, and builds the answer lines.
 * parseRequest checks syntax, nesting, then id, method and params, in that order: until a usable
 * id is found a refusal carries a null id, afterwards it echoes the one found. resultAnswer and
 * errorAnswer share one builder, so both have the same shape.
 */
#include "plugin/server/request.hpp"

#include "base/format.hpp"

namespace plugin::server {

namespace {

// Integers past 64 bits are parsed as doubles, so 18446744073709551616 is refused just as 1.5 is.
bool isUsableId(const nlohmann::json& id) { return id.is_number_integer() || id.is_string(); }

std::unexpected<Refusal> refuse(nlohmann::json id, std::string message) {
  return std::unexpected(Refusal{std::move(id), std::move(message)});
}

std::string dumpReplacingInvalidText(const nlohmann::json& value) {
  // Indent -1 keeps the value on one line, which a protocol that ends messages with '\n' needs;
  // newlines inside strings come out escaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The id first, as the host reads it first.
std::string answer(const nlohmann::json& id, std::string_view member, const nlohmann::json& body) {
  // Joined by hand because nlohmann::json sorts its keys, which would put "error" before "id".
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
  using Event = nlohmann::json::parse_event_t;
  bool tooDeep = false;
  // Values past the bound are dropped as they are met, so that none is ever built.
  auto withinDepth = [&](int enclosing, Event event, nlohmann::json&) {
    bool opens = event == Event::object_start || event == Event::array_start;
    // enclosing counts the containers around the new one: 0 for the request object, so 511 opens
    // level 512 and passes, while 512 would open level 513 and is refused.
    if (opens && enclosing >= kMaxRequestDepth) tooDeep = true;
    return !tooDeep;
  };
  nlohmann::json message;
  // The parser's own texts quote the bytes around the fault; they may hold a secret, so
  // none of them is passed on.
  try {
    message = nlohmann::json::parse(line, withinDepth);
  } catch (const nlohmann::json::parse_error& error) {
    return refuse(nullptr, base::format("request is not valid JSON (error at byte %d)",
                                        static_cast<std::int64_t>(error.byte)));
  } catch (const nlohmann::json::out_of_range&) {
    return refuse(nullptr, "request holds a number beyond the range of a double");
  }
  // Tested before the type, since dropped values may leave message something other than an object.
  if (tooDeep) return refuse(nullptr, base::format("request nests deeper than %d levels", kMaxRequestDepth));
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
