/*
 * Describes derived metrics to the generic object service: a plain struct holds the data,
 * `jsonFields` ties its members to their JSON names, and a constant `ServiceSpec` supplies the
 * path, the ID member, the refusal texts and the check made on creation. `DerivedMetrics` is the
 * generic service instantiated with that constant, so this type has no request code of its own
 * here. A change to the struct usually needs a matching change in the field table.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/service.hpp"
#include "client/tags.hpp"
#include "json/json.hpp"

namespace orvant {

// A query the service runs on a schedule to compute a new metric. The provider sets Name,
// Query, Minutes, AdditionalInformation and Tags; the rest is the service's bookkeeping,
// which travels back unchanged on an update.
struct DerivedMetric {
  // Having a value does not prove that the metric exists: the ID is absent before creation but the
  // empty text after a Delete. Test for both.
  std::optional<std::string> ID{};
  std::string Name{};
  std::string Query{};
  // Zero is the unset state, which Create does not accept as an interval.
  std::int64_t Minutes = 0;
  OVTags Tags{};
  // Optional, so that an absent list stays distinct from a present but empty one; the same holds
  // for HostsUsed and MetricsUsed.
  std::optional<std::vector<std::string>> Status{};
  // A plain bool has no third state: false may also mean that nothing has set it. The other flags
  // and the numbers, with their 0, work the same way.
  bool InTrash = false;
  bool QueryFailing = false;
  std::int64_t LastFailedTime = 0;
  std::string LastErrorMessage{};
  std::string AdditionalInformation{};
  std::optional<std::vector<std::string>> HostsUsed{};
  std::string UpdateUserId{};
  std::string CreateUserId{};
  std::int64_t LastProcessedMillis = 0;
  std::int64_t ProcessRateMinutes = 0;
  std::int64_t PointsScannedAtLastQuery = 0;
  bool IncludeObsoleteMetrics = false;
  std::int64_t LastQueryTime = 0;
  std::optional<std::vector<std::string>> MetricsUsed{};
  bool QueryQBEnabled = false;
  // Epoch milliseconds need 64 bits: a present-day value such as 1700000000000 is far above the
  // 32-bit maximum of 2147483647.
  std::int64_t UpdatedEpochMillis = 0;
  std::int64_t CreatedEpochMillis = 0;
  bool Deleted = false;
};
// The unnamed parameter carries no data; its type alone selects this overload among the
// `jsonFields` functions of the other object types.
constexpr auto jsonFields(json::Tag<DerivedMetric>) {
  using M = DerivedMetric;
  // The quoted names are the wire format and the member pointers the C++ side, so a member can be
  // renamed without changing the JSON. A member missing from this list is not carried in either
  // direction, and for a bookkeeping field that would break its round trip on an update. Tags go
  // through `tagsField`, which takes the member as a template argument instead of a name and a
  // pointer.
  return json::fields(json::field("id", &M::ID, json::OmitEmpty), json::field("name", &M::Name, json::OmitEmpty),
                      json::field("query", &M::Query, json::OmitEmpty),
                      json::field("minutes", &M::Minutes, json::OmitEmpty), tagsField<&M::Tags, kKeepTags>(),
                      json::field("status", &M::Status, json::OmitEmpty),
                      json::field("inTrash", &M::InTrash, json::OmitEmpty),
                      json::field("queryFailing", &M::QueryFailing, json::OmitEmpty),
                      json::field("lastFailedTime", &M::LastFailedTime, json::OmitEmpty),
                      json::field("lastErrorMessage", &M::LastErrorMessage, json::OmitEmpty),
                      json::field("additionalInformation", &M::AdditionalInformation, json::OmitEmpty),
                      json::field("hostsUsed", &M::HostsUsed, json::OmitEmpty),
                      json::field("updateUserId", &M::UpdateUserId, json::OmitEmpty),
                      json::field("createUserId", &M::CreateUserId, json::OmitEmpty),
                      json::field("lastProcessedMillis", &M::LastProcessedMillis, json::OmitEmpty),
                      json::field("processRateMinutes", &M::ProcessRateMinutes, json::OmitEmpty),
                      json::field("pointsScannedAtLastQuery", &M::PointsScannedAtLastQuery, json::OmitEmpty),
                      json::field("includeObsoleteMetrics", &M::IncludeObsoleteMetrics, json::OmitEmpty),
                      json::field("lastQueryTime", &M::LastQueryTime, json::OmitEmpty),
                      json::field("metricsUsed", &M::MetricsUsed, json::OmitEmpty),
                      json::field("queryQBEnabled", &M::QueryQBEnabled, json::OmitEmpty),
                      json::field("updatedEpochMillis", &M::UpdatedEpochMillis, json::OmitEmpty),
                      json::field("createdEpochMillis", &M::CreatedEpochMillis, json::OmitEmpty),
                      json::field("deleted", &M::Deleted, json::OmitEmpty));
}

namespace detail {
// Create needs Name, Query and Minutes.
Status checkDerivedMetric(const DerivedMetric& metric);
}  // namespace detail

// The derived metric service: "/api/v2/derivedmetric", with a trash. Get, Update and Delete
// refuse an empty or absent ID; a Delete leaves it the empty text.
inline constexpr ServiceSpec kDerivedMetricService{.id = &DerivedMetric::ID,
                                                   .basePath = "/api/v2/derivedmetric",
                                                   .searchType = "derivedmetric",
                                                   .getRefusal = "id must be specified",
                                                   .changeRefusal = "id must be specified",
                                                   .trash = true,
                                                   .createCheck = detail::checkDerivedMetric};
using DerivedMetrics = ObjectService<kDerivedMetricService>;

}  // namespace orvant
