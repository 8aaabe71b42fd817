#pragma once

// The steps that planning and applying share.

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/configuration.hpp"
#include "devhost/plan.hpp"
#include "devhost/references.hpp"

namespace devhost {

// The value a reference reaches inside a state (null when the attribute is not set).
base::Result<nlohmann::json> valueAt(const nlohmann::json& state, const Reference& reference);

// Whether the value a reference reaches must not be shown: its attribute is sensitive, or
// it was taken from a sensitive value (`marked`: the target's own such paths).
bool isSensitiveValue(const PluginSchema& schema, const Reference& reference, const nlohmann::json& marked);

// Fills the change's configuration from the declaration with references resolved.
bool resolveConfiguration(Run& run, Change& change, const Declaration& declaration, const Lookup& lookup);

// Validates the change's configuration and plans it from change.prior: the planned
// members and the action.
bool planResource(Run& run, Change& change);

// Validates the change's configuration and reads the data source into change.planned.
bool readDataSource(Run& run, Change& change);

// What the planned state means against the prior one.
Action actionOf(const Change& change);

}  // namespace devhost
