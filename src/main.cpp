/*
 * Starts the plug-in by handing the provider and its program details to plugin::serve, whose
 * return value becomes the exit status of the process.
 */
#include "plugin/server/serve.hpp"
#include "provider/provider.hpp"

int main(int argc, char** argv) {
  // The argument range starts at argv + 1, past the program's own name: run with --version alone,
  // argc is 2 and the list holds that one word.
  return plugin::serve(provider::Provider, {.name = "plinthar-provider-orvant",
                                            .version = ORVANT_VERSION,
                                            .arguments = {argv + 1, argv + argc},
                                            .about = "The provider plug-in of the Plinthar infrastructure-as-code "
                                                     "host for the Orvant monitoring service. The host starts it "
                                                     "and talks to it over the plug-in protocol; started by hand "
                                                     "it only answers --help and --version. Its address and token "
                                                     "come from the provider block or from the environment "
                                                     "variables ORVANT_ADDRESS and ORVANT_TOKEN."});
}
