#pragma once

// The data sources that look up objects others made, two for each row of provider/types.hpp
// that names a resource: orvant_alert_target reads one target, by its id or its name, and
// orvant_alert_targets lists those its filters keep. The singular one reports its resource's
// attributes, all computed, and is filled through the resource's own read; the plural one
// lists each object's identifier and name.
//
//   for (auto& [name, definition] : lookupDataSources()) ...  // "orvant_alert", "orvant_alerts", ...
//
// Requests: a lookup by identifier is the resource's read alone; one by name is one search
// (a page per hundred objects of that name) and then the read; a list is one search, paged
// to the end, with the tags among its conditions.

#include <map>
#include <string>

#include "plugin/definition.hpp"

namespace provider {

std::map<std::string, plugin::DataSourceDefinition> lookupDataSources();

}  // namespace provider
