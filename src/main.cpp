/*
 * Serves the provider definition through the plugin server, passing on the command-line arguments
 * after the program name.
 */
#include "plugin/server/serve.hpp"
#include "provider/provider.hpp"

int main(int argc, char** argv) {
  return plugin::serve(provider::Provider, {.name = "plinthar-provider-orvant",
                                            .version = ORVANT_VERSION,
                                            .arguments = {argv + 1, argv + argc}});
}
