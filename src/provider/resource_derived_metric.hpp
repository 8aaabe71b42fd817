#pragma once

#include "plugin/definition.hpp"

namespace provider {

// orvant_derived_metric: a query the service runs on a schedule to compute a new metric.
plugin::ResourceDefinition resourceDerivedMetric();

}  // namespace provider
