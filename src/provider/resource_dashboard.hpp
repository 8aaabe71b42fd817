#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "client/dashboard.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/value.hpp"

namespace provider {

// The planned configuration as the dashboard to send; its ID is the configured url. Never
// fails: the error is there for its callers' messages.
base::Result<orvant::Dashboard> buildDashboard(const plugin::ResourceHandle& d);

// The service's dashboard into the handle: its identifier, then every attribute read back,
// `parameter_details` in the order the handle's current value gives.
base::Status storeDashboard(plugin::ResourceHandle& d, const orvant::Dashboard& dashboard);

// One function per level, each over the configured block instances of that level, element i
// made from instance i.
std::vector<orvant::Section> buildSections(const plugin::Value& sections);
std::vector<orvant::Row> buildRows(const plugin::Value& rows);
std::vector<orvant::Chart> buildCharts(const plugin::Value& charts);
std::vector<orvant::Source> buildSources(const plugin::Value& sources);
// From the list's first instance; the empty settings when the list is empty.
orvant::ChartSetting buildChartSettings(const plugin::Value& chartSetting);
// Keyed by each instance's name; a later instance of the same name replaces an earlier one.
std::map<std::string, orvant::ParameterDetail> buildParameterDetails(const plugin::Value& parameters);

// The service's dashboard as block instances to store.
plugin::Value buildPlintharSection(const std::string& name, const std::vector<orvant::Row>& rows);
plugin::Value buildPlintharRow(const orvant::Row& row);
plugin::Value buildPlintharChart(const orvant::Chart& chart);
plugin::Value buildPlintharChartSettings(const orvant::ChartSetting& setting);

// The dashboard's parameters as `parameter_details` instances: first those the handle's
// current `parameter_details` names, in its order, then the others in ascending order of
// their names, each logged. Reads the handle, so it runs before that attribute is stored.
plugin::Value extractPlintharParameterDetails(const plugin::ResourceHandle& d, const orvant::Dashboard& dashboard);

// The position of the first element equal to the text, byte for byte; -1 when none is.
std::ptrdiff_t inSlice(const std::string& text, const std::vector<std::string>& texts);

}  // namespace provider
