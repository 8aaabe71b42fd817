// The plug-in that the server tests drive through a real socket: a provider with nothing
// of the real service, only a data source that naps for as long as it is told, so that the
// tests can keep requests in flight, and a resource whose plan echoes the prior state it was
// sent while the provider is not configured, so that the tests can have answers of any size
// and depth.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/log.hpp"
#include "plugin/handle.hpp"
#include "plugin/server/serve.hpp"

namespace {

plugin::DataSourceDefinition nap() {
  return {
      .schema = {{"millis", plugin::integer().required()}, {"slept", plugin::integer().computed()}},
      .read = [](plugin::ResourceHandle& handle, const plugin::Meta&) -> base::Status {
        auto millis = handle.value("millis").asInt();
        base::logf("[INFO] nap of %d ms begins", millis);
        std::this_thread::sleep_for(std::chrono::milliseconds(millis));
        handle.assignId("nap");
        return handle.store("slept", millis);
      },
  };
}

plugin::ResourceDefinition note() { return {.schema = {{"text", plugin::string().optional()}}}; }

plugin::ProviderDefinition napProvider() {
  return {
      .schema = {},
      .resources = {{"test_note", note()}},
      .dataSources = {{"test_nap", nap()}},
      .configure = [](plugin::ResourceHandle&) -> base::Result<plugin::Meta> {
        // Free text on standard output, which the host collects as log.
        std::puts("nap provider configured");
        std::fflush(stdout);
        return plugin::Meta::of(0);
      },
  };
}

}  // namespace

int main(int argc, char** argv) {
  return plugin::serve(napProvider,
                       {.name = "server_test_plugin", .version = "9.8.7-test", .arguments = {argv + 1, argv + argc}});
}
