#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"
#include "client/target.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/value.hpp"

namespace provider {

// The planned `route` blocks as the service's routes, in the set's order; a block with no
// method, no target and no filter is left out. A block whose filter holds only one of "key"
// and "value", or other entries, is refused.
base::Result<std::vector<orvant::AlertRoute>> resourceDecodeAlertRoutes(const plugin::ResourceHandle& d);

// The service's routes as the value of `route`, an empty set when there are none.
plugin::Value resourceEncodeAlertRoutes(const std::vector<orvant::AlertRoute>& routes);

}  // namespace provider
