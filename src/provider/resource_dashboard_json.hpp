#pragma once

// orvant_dashboard_json: a dashboard given as one JSON text in the service's own format, as
// the service's editor exports it. Everything that reaches the state is in one normal form,
// so that key order, white space, members the dashboard model does not know and what the
// service counts by itself (views, favourites, owners, dates) never show as a change.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/dashboard.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "plugin/value.hpp"

namespace provider {

// No warnings ever; as the one error, the reading error of a text that does not read as a
// dashboard (not JSON, nested too deep, a number out of range, a member of the wrong kind).
plugin::ValidationResult ValidateDashboardJson(const plugin::Value& value, const std::string& name);

// The text read as a dashboard and written again: compact, "tags" first, the model's
// members alone in the model's order, "id" equal to "url", and the members the service
// maintains cleared ("favorite" false, the counters, owners and dates left out). A text
// that does not read gives the form of what could be read; the validator refuses those
// before they reach the state. Normalising a normal form gives it back unchanged.
std::string NormalizeDashboardJson(std::string_view text);

// The dashboard the planned `dashboard_json` describes, its ID set to its URL name; the
// reading error when the text does not read as a dashboard.
base::Result<orvant::Dashboard> buildDashboardJson(const plugin::ResourceHandle& d);

}  // namespace provider
