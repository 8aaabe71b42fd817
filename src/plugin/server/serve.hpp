#pragma once

#include <functional>

#include "plugin/definition.hpp"

namespace plugin {

// The whole life of a plug-in process: checks that the host started it, builds the
// provider from `factory`, serves the host until it releases the plug-in, and returns the
// exit status for main (0 after a clean end, 1 when started by hand or unable to start).
//
//   int main() { return plugin::serve(provider::Provider); }
int serve(const std::function<ProviderDefinition()>& factory);

}  // namespace plugin
