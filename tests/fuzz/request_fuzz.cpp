// The protocol's request reading as a hostile host meets it: each line of the input is
// parsed as a request and, when it is one, served by a dispatcher over the framework's test
// provider, configured first, so that plan, apply, read and import all run. Every answer is
// written out as the server would. A crash, a sanitizer report or an exception escaping is
// a finding; error answers are not. So is a line that the request reader and the protocol's
// JSON library read differently: hosts have always been answered as that library read them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "jsontext/read.hpp"
#include "plugin/dispatcher.hpp"
#include "plugin/gadget_provider.hpp"
#include "plugin/server/request.hpp"
#include "plugin/wire_json.hpp"
#include "plugin/wire_text.hpp"

namespace {

bool isJsonRefusal(std::string_view message) {
  return message.starts_with("request is not valid JSON") || message.starts_with("request nests deeper") ||
         message.starts_with("request holds a number");
}

[[noreturn]] void readDifferently(std::string_view line, std::string_view how) {
  std::fprintf(stderr, "read differently (%.*s): %.*s\n", static_cast<int>(how.size()), how.data(),
               static_cast<int>(line.size()), line.data());
  std::abort();
}

void checkReadAlike(std::string_view line,
                    const std::expected<plugin::server::Request, plugin::server::Refusal>& request) {
  auto tree = jsontext::read(line, {.maxDepth = plugin::server::kMaxRequestDepth});
  if (!request) {
    if (tree.has_value() == isJsonRefusal(request.error().message)) readDifferently(line, request.error().message);
    return;
  }
  if (!tree) readDifferently(line, "taken, but not by the library");
  std::string params;
  plugin::writeElement(params, request->params.object());
  auto given = tree->find("params");
  std::string expected = given == tree->end() ? "{}"
                                              : given->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (params != expected) readDifferently(line, params);
}

void serveLine(plugin::Dispatcher& dispatcher, std::string_view line) {
  auto request = plugin::server::parseRequest(line);
  checkReadAlike(line, request);
  if (!request) {
    plugin::server::errorAnswer(request.error().id, request.error().message);
    return;
  }
  auto result = dispatcher.handle(request->method, request->params);
  if (result) {
    plugin::server::resultAnswer(request->id, *result);
  } else {
    plugin::server::errorAnswer(request->id, result.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin::Dispatcher dispatcher(gadgets::provider(std::make_shared<gadgets::Store>()));
  dispatcher.handle("ConfigureProvider", test_support::WireJson(nlohmann::json{{"config", {{"endpoint", "fuzz"}}}}));
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    serveLine(dispatcher, input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return 0;
}
