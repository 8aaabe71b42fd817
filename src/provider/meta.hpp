#pragma once

#include "client/orvanter.hpp"
#include "plugin/definition.hpp"

namespace provider {

// The API client inside the meta value, as the seam every object service is made over. A
// callback makes the one service it needs from it (`orvant::Alerts alerts(orvanterOf(meta))`),
// so that a resource depends on its own service's header alone. The framework runs no
// callback before configure.
const orvant::Orvanter& orvanterOf(const plugin::Meta& meta);

}  // namespace provider
