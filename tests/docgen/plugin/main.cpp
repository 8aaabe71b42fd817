// A plug-in that shakes hands as it should, then refuses every request, GetSchema included,
// with a protocol error: what docgen meets in a plug-in that cannot describe itself.
#include <expected>
#include <string>

#include "plugin/handler.hpp"
#include "plugin/server/server.hpp"

namespace {

class Refusing : public plugin::RequestHandler {
 public:
  std::expected<std::string, std::string> handle(std::string_view method, plugin::Params) override {
    return std::unexpected(std::string(method) + " is out of order today");
  }
};

}  // namespace

int main() {
  if (!plugin::server::confirmStartedByHost()) return 1;
  Refusing refusing;
  return plugin::server::runServer(refusing);
}
