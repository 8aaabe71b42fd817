#pragma once

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

// orvant_derived_metric: a query the service runs on a schedule to compute a new metric.
plugin::ResourceDefinition resourceDerivedMetric();

base::Status resourceDerivedMetricCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

}  // namespace provider
