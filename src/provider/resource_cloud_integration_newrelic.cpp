/*
 * Describes the New Relic integration, whose metric filters are nested blocks and so need code of
 * their own beside the attribute table. On the way out, the table's filter row turns the blocks
 * into NewRelicMetricFilters through metricFiltersOf; on the way back, encodeMetricFilters, which
 * the kind names as its extra encoder, turns them into blocks again through metricFilterState. The
 * two conversions must keep to the same two keys.
 */
#include <vector>

#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

using orvant::NewRelicConfiguration;
using orvant::NewRelicMetricFilters;

namespace {

// Shared by the row, by the function that reads the blocks and by the one that writes them, so the
// three cannot drift apart.
constexpr const char* kMetricFilter = "metric_filter";

plugin::Block metricFilterBlock() {
  return {{
      {"app_name", plugin::string().required().description("The name of the New Relic application.")},
      {"metric_filter_regex",
       plugin::string().required().description(
           "A regular expression; only the application's metrics whose names match it are fetched.")},
  }};
}

// Makes one filter per block, in the configured order; no blocks give an empty vector.
std::vector<NewRelicMetricFilters> metricFiltersOf(const plugin::ResourceHandle& d) {
  std::vector<NewRelicMetricFilters> filters;
  // Held in a local for the loop's sake: before C++23, a temporary inside a range expression is
  // destroyed before the first pass over its list.
  plugin::Value blocks = d.value(kMetricFilter);
  for (const auto& block : blocks.asList()) {
    filters.push_back({.AppName = block.get("app_name").asString(),
                       .MetricFilterRegex = block.get("metric_filter_regex").asString()});
  }
  return filters;
}

// The inverse of metricFiltersOf: the same keys and the same order, so blocks that the service
// returns as sent read back unchanged.
plugin::Value metricFilterState(const std::vector<NewRelicMetricFilters>& filters) {
  plugin::Value::Items blocks;
  for (const auto& filter : filters) {
    blocks.push_back(
        plugin::Value::map({{"app_name", filter.AppName}, {"metric_filter_regex", filter.MetricFilterRegex}}));
  }
  return plugin::Value::list(std::move(blocks));
}

const Attributes<NewRelicConfiguration>& newRelicAttributes() {
  static const Attributes<NewRelicConfiguration> rows = {
      field("api_key", &NewRelicConfiguration::ApiKey,
            plugin::string().required().sensitive().description(
                "The New Relic API key that the service reads the account's data with. Read back as "
                "the service returns it.")),
      field("app_filter_regex", &NewRelicConfiguration::AppFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the applications whose names match it are read. Left out, all of "
                "them.")),
      field("host_filter_regex", &NewRelicConfiguration::HostFilterRegex,
            plugin::string().optional().description(
                "A regular expression; only the hosts whose names match it are read. Left out, all of them.")),
      // Read back by encodeMetricFilters below.
      AttributeRow<NewRelicConfiguration>{
          .name = kMetricFilter,
          .schema = plugin::listOf(metricFilterBlock())
                        .optional()
                        .attributeForm()
                        .description(
                            "Which metrics are fetched, per application: one block per application, sent in this "
                            "order. May also be written as a list of objects, so that an empty list (`[]`) can be "
                            "given. Left out or empty, no filters are sent; a read whose answer holds no filters "
                            "leaves this as it is."),
          .fill =
              [](const plugin::ResourceHandle& d, NewRelicConfiguration& configuration) {
                // Replaces the whole vector, so a block removed from the configuration is not
                // carried along.
                configuration.NewRelicMetricFilters = metricFiltersOf(d);
              }},
  };
  return rows;
}

// Filters are written only when the service holds some; an answer without them leaves the
// configured blocks as they are.
void encodeMetricFilters(const NewRelicConfiguration& configuration, plugin::ResourceHandle& d) {
  // With two blocks configured and an answer that holds no filters, the state keeps the two
  // blocks; an answer with one filter replaces them with that one.
  if (!configuration.NewRelicMetricFilters.empty()) {
    (void)d.store(kMetricFilter, metricFilterState(configuration.NewRelicMetricFilters));
  }
}

// Private to this file because a single kind uses it. It has static storage, so the pointer that
// the kind keeps to it stays valid.
constexpr CloudIntegrationFamily kNewRelicOnly{.refusal = "invalid service, expected NEWRELIC. got %s"};

}  // namespace

// The extra encoder is needed because the filter row has no read function: without it the
// service's filters would not reach the state.
const CloudIntegrationKind kNewRelicIntegration = CloudIntegrationRow<NewRelicConfiguration>{
    .type = "orvant_cloud_integration_newrelic",
    .service = "NEWRELIC",
    .summary =
        "An integration of the Orvant service with New Relic: with the given API key, the service fetches "
        "the metrics of the account's applications and hosts.",
    .member = &orvant::CloudIntegration::NewRelic,
    .attributes = newRelicAttributes,
    .family = &kNewRelicOnly,
    .alsoEncode = encodeMetricFilters,
};

}  // namespace provider
