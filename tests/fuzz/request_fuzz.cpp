// The protocol's request reading as a hostile host meets it: each line of the input is
// parsed as a request and, when it is one, served by a dispatcher over the framework's test
// provider, configured first, so that plan, apply, read and import all run. Every answer is
// written out as the server would. A crash, a sanitizer report or an exception escaping is
// a finding; error answers are not.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "plugin/dispatcher.hpp"
#include "plugin/gadget_provider.hpp"
#include "plugin/server/request.hpp"
#include "plugin/wire_json.hpp"

namespace {

void serveLine(plugin::Dispatcher& dispatcher, std::string_view line) {
  auto request = plugin::server::parseRequest(line);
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
