#include "provider/resources.hpp"

#include "client/derivedmetric.hpp"
#include "provider/attributes.hpp"
#include "provider/meta.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceDerivedMetricCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDerivedMetricDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::DerivedMetric;
using orvant::DerivedMetrics;
using plugin::Kind;

namespace {

const Attributes<DerivedMetric>& attributes() {
  static const Attributes<DerivedMetric> rows = {
      field("name", &DerivedMetric::Name,
            plugin::string().required().description("The name of the derived metric, as the service lists it.")),
      field("query", &DerivedMetric::Query,
            plugin::string().required().description("The query whose result becomes the new metric.")),
      field("minutes", &DerivedMetric::Minutes,
            plugin::integer().required().atLeast(1).description("How often, in minutes, the query runs; at least 1.")),
      field("additional_information", &DerivedMetric::AdditionalInformation,
            plugin::string().optional().description(
                "Free text about the metric, shown beside it in the service. Left out, none.")),
      tagsField(&DerivedMetric::Tags,
                plugin::setOf(Kind::String)
                    .optional()
                    .description("The metric's tags, which the service uses to group and find it. Left out, none.")),
  };
  return rows;
}

}  // namespace

plugin::ResourceDefinition resourceDerivedMetric() {
  return {
      .description =
          "A derived metric of the Orvant service: a query that the service runs every few minutes to "
          "compute a new metric, which charts and alerts can then use like any other." +
          std::string(kDeletedForGood),
      .schema = attributes().schema(),
      .create = resourceDerivedMetricCreate,
      .read = resourceDerivedMetricRead,
      .update = resourceDerivedMetricUpdate,
      .remove = resourceDerivedMetricDelete,
      .importById = true,
      .importIdentifier = {.description = "the derived metric's identifier (its `id`)",
                           .example = "8d3a6f2e-1b4c-4a9d-b7e5-0c2f8a1d6e93"},
  };
}

base::Status resourceDerivedMetricCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = orvant::DerivedMetrics(orvanterOf(meta));
  DerivedMetric metric;
  attributes().fill(d, metric);
  std::string name = metric.Name;
  auto created = createAndAssignId(d, metrics, metric, "error creating Derived Metric %s. %s", name);
  if (!created) return created;
  return resourceDerivedMetricRead(d, meta);
}

base::Status resourceDerivedMetricRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = orvant::DerivedMetrics(orvanterOf(meta));
  auto metric = DerivedMetrics::withIdentifier(d.id());
  auto found = fetchOrForget(d, metrics, metric, "unable to find Orvant Derived Metric %s. %s", d.id());
  if (!found || !*found) return statusOf(found);
  d.assignId(DerivedMetrics::identifier(metric));
  return attributes().store(metric, d);
}

base::Status resourceDerivedMetricUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto metrics = orvant::DerivedMetrics(orvanterOf(meta));
  auto metric = DerivedMetrics::withIdentifier(d.id());
  auto found = fetchOrForget(d, metrics, metric, "unable to update Orvant Derived Metric %s, %s", d.id());
  if (!found || !*found) return statusOf(found);
  // The service's bookkeeping, fetched above, travels back unchanged.
  attributes().fill(d, metric);
  if (auto updated = metrics.Update(metric); !updated) {
    return base::wrapf(updated.error(), "unable to update Orvant Derived Metric %s, %s", d.id(),
                       updated.error().message);
  }
  return resourceDerivedMetricRead(d, meta);
}

base::Status resourceDerivedMetricDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  return fetchAndDelete(d, orvant::DerivedMetrics(orvanterOf(meta)), "unable to find Orvant Derived Metric %s. %s",
                        "error trying to delete Orvant Derived Metric %s. %s", orvant::isNotFound);
}

}  // namespace provider
