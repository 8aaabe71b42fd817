#include "client/derivedmetric.hpp"

#include "client/common.hpp"

namespace orvant {

namespace {

constexpr std::string_view kBasePath = "/api/v2/derivedmetric";
constexpr std::string_view kSearchType = "derivedmetric";

bool hasId(const DerivedMetric& metric) { return metric.ID && !metric.ID->empty(); }

}  // namespace

Status DerivedMetrics::Get(DerivedMetric& metric) const {
  if (!hasId(metric)) return base::fail("id must be specified");
  return crudWithPayload(client_, "GET", objectPath(kBasePath, *metric.ID), &metric, &metric);
}

Result<std::vector<DerivedMetric>> DerivedMetrics::Find(const std::vector<SearchCondition>& conditions) const {
  return orvant::Find<DerivedMetric>(client_, kSearchType, conditions);
}

Status DerivedMetrics::Create(DerivedMetric& metric) const {
  if (metric.Name.empty() || metric.Query.empty() || metric.Minutes == 0) {
    return base::fail("name, query, and minutes must be specified to create a derived metric");
  }
  return crudWithPayload(client_, "POST", kBasePath, &metric, &metric);
}

Status DerivedMetrics::Update(DerivedMetric& metric) const {
  if (!hasId(metric)) return base::fail("id must be specified");
  return crudWithPayload(client_, "PUT", objectPath(kBasePath, *metric.ID), &metric, &metric);
}

Status DerivedMetrics::Delete(DerivedMetric& metric, bool skipTrash) const {
  if (!hasId(metric)) return base::fail("id must be specified");
  QueryParams params{{"skipTrash", skipTrash ? "true" : "false"}};
  auto deleted = crudWithPayload(client_, "DELETE", objectPath(kBasePath, *metric.ID), &metric, &metric, params);
  if (!deleted) return deleted;
  metric.ID = "";
  return {};
}

}  // namespace orvant
