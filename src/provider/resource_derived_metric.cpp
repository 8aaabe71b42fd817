#include "provider/resource_derived_metric.hpp"

#include "client/derivedmetric.hpp"
#include "provider/common.hpp"
#include "provider/provider.hpp"

namespace provider {

using orvant::DerivedMetric;
using plugin::Kind;

plugin::Schema resourceDerivedMetricSchema() {
  return {
      {"name", plugin::string().required().description("The name of the derived metric.")},
      {"query", plugin::string().required().description("The query the service runs.")},
      {"minutes", plugin::integer().required().description("How often, in minutes, the query runs.")},
      {"additional_information", plugin::string().optional().description("Free text about the metric.")},
      {"tags", plugin::setOf(Kind::String).optional().description("The metric's tags.")},
  };
}

namespace {

// The attributes the configuration sets, written over the record.
void fillFromConfig(DerivedMetric& metric, const plugin::ResourceHandle& d) {
  metric.Name = d.valueIfSet("name").value.asString();
  metric.Query = d.valueIfSet("query").value.asString();
  metric.Minutes = d.valueIfSet("minutes").value.asInt();
  metric.AdditionalInformation = d.valueIfSet("additional_information").value.asString();
  metric.Tags.CustomerTags = decodeTagsOrNone(d);
}

DerivedMetric metricWithId(const plugin::ResourceHandle& d) { return DerivedMetric{.ID = d.id()}; }

}  // namespace

base::Status resourceDerivedMetricCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = clientOf(meta).DerivedMetrics();
  DerivedMetric metric;
  fillFromConfig(metric, d);
  std::string name = metric.Name;
  if (auto created = metrics.Create(metric); !created) {
    return base::failf("error creating Derived Metric %s. %s", name, created.error().message);
  }
  // Without an identifier the metric could never be found again: record nothing.
  if (!metric.ID || metric.ID->empty()) {
    return base::failf("error creating Derived Metric %s. %s", name, "the service's answer carries no id");
  }
  d.assignId(*metric.ID);
  return resourceDerivedMetricRead(d, meta);
}

base::Status resourceDerivedMetricRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = clientOf(meta).DerivedMetrics();
  DerivedMetric metric = metricWithId(d);
  auto found = foundUnlessGone(metrics.Get(metric));
  if (!found) return base::failf("unable to find Orvant Derived Metric %s. %s", d.id(), found.error().message);
  if (!*found) {
    d.assignId("");
    return {};
  }
  d.assignId(metric.ID.value_or(""));
  (void)d.store("name", metric.Name);
  (void)d.store("minutes", metric.Minutes);
  (void)d.store("additional_information", metric.AdditionalInformation);
  (void)d.store("query", metric.Query);
  (void)d.store("tags", textList(metric.Tags.CustomerTags.value_or(std::vector<std::string>{})));
  return {};
}

base::Status resourceDerivedMetricUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = clientOf(meta).DerivedMetrics();
  DerivedMetric metric = metricWithId(d);
  // Only a metric the service no longer knows is forgotten; any other failure must not make
  // the host create a second one beside it.
  auto found = foundUnlessGone(metrics.Get(metric));
  if (!found) return base::failf("unable to update Orvant Derived Metric %s, %s", d.id(), found.error().message);
  if (!*found) {
    d.assignId("");
    return {};
  }
  fillFromConfig(metric, d);
  if (auto updated = metrics.Update(metric); !updated) {
    return base::failf("unable to update Orvant Derived Metric %s, %s", d.id(), updated.error().message);
  }
  return resourceDerivedMetricRead(d, meta);
}

base::Status resourceDerivedMetricDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = clientOf(meta).DerivedMetrics();
  DerivedMetric metric = metricWithId(d);
  auto found = foundUnlessGone(metrics.Get(metric));
  if (!found) return base::failf("unable to find Orvant Derived Metric %s. %s", d.id(), found.error().message);
  if (!*found) {
    d.assignId("");
    return {};
  }
  if (auto deleted = metrics.Delete(metric, true); !deleted) {
    return base::failf("error trying to delete Orvant Derived Metric %s. %s", d.id(), deleted.error().message);
  }
  d.assignId("");
  return {};
}

}  // namespace provider
