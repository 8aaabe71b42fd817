#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/access_control_lists.hpp"
#include "client/service.hpp"
#include "client/tags.hpp"
#include "json/json.hpp"

namespace orvant {

// The severity levels of threshold alerts, in the order the service lists them; the only
// keys allowed in an alert's Conditions and Targets.
inline constexpr std::array<std::string_view, 4> SeverityLevels = {"severe", "warn", "info", "smoke"};

// One host of an alert's failing or in-maintenance list.
struct SourceLabelPair {
  std::string Host{};
  std::int64_t Firing = 0;
};
constexpr auto jsonFields(json::Tag<SourceLabelPair>) {
  return json::fields(json::field("host", &SourceLabelPair::Host, json::Always),
                      json::field("firing", &SourceLabelPair::Firing, json::Always));
}

// An alert watches a query and notifies targets when a condition holds for some minutes.
// A classic alert has one Condition, Severity and Target; a threshold alert has Conditions
// and, optionally, Targets keyed by severity level.
struct Alert {
  std::optional<std::vector<std::string>> Tags{};
  std::string Name{};
  std::optional<std::string> ID{};
  std::string AlertType{};  // "CLASSIC" or "THRESHOLD"
  std::string AdditionalInfo{};
  std::string Target{};
  std::optional<std::map<std::string, std::string>> Targets{};
  std::string Condition{};
  std::optional<std::map<std::string, std::string>> Conditions{};
  std::string DisplayExpression{};
  std::int64_t Minutes = 0;
  std::int64_t ResolveAfterMinutes = 0;
  std::int64_t NotificationResendFrequencyMinutes = 0;
  std::string Severity{};
  std::optional<std::vector<std::string>> SeverityList{};
  std::optional<std::vector<std::string>> Status{};
  AccessControlList ACL{};
  std::vector<SourceLabelPair> FailingHostLabelPairs{};
  std::vector<SourceLabelPair> InMaintenanceHostLabelPairs{};
  std::int64_t CheckingFrequencyInMinutes = 0;
  bool EvaluateRealtimeData = false;
  bool IncludeObsoleteMetrics = false;
  // How the service marks an alert in its trash; never set by the client.
  bool InTrash = false;
  bool Deleted = false;
};

constexpr auto jsonFields(json::Tag<Alert>) {
  using A = Alert;
  return json::fields(
      tagsField<&A::Tags, kResetTags>(), json::field("name", &A::Name, json::Always),
      json::field("id", &A::ID, json::OmitEmpty), json::field("alertType", &A::AlertType, json::OmitEmpty),
      json::field("additionalInformation", &A::AdditionalInfo, json::Always),
      json::field("target", &A::Target, json::OmitEmpty), json::field("targets", &A::Targets, json::Always),
      json::field("condition", &A::Condition, json::Always), json::field("conditions", &A::Conditions, json::Always),
      json::field("displayExpression", &A::DisplayExpression, json::OmitEmpty),
      json::field("minutes", &A::Minutes, json::Always),
      json::field("resolveAfterMinutes", &A::ResolveAfterMinutes, json::OmitEmpty),
      json::field("notificationResendFrequencyMinutes", &A::NotificationResendFrequencyMinutes, json::Always),
      json::field("severity", &A::Severity, json::OmitEmpty),
      json::field("severityList", &A::SeverityList, json::Always), json::field("status", &A::Status, json::Always),
      json::field("acl", &A::ACL, json::Always),
      json::field("failingHostLabelPairs", &A::FailingHostLabelPairs, json::OmitEmpty),
      json::field("inMaintenanceHostLabelPairs", &A::InMaintenanceHostLabelPairs, json::OmitEmpty),
      json::field("processRateMinutes", &A::CheckingFrequencyInMinutes, json::OmitEmpty),
      json::field("evaluateRealtimeData", &A::EvaluateRealtimeData, json::OmitEmpty),
      json::field("includeObsoleteMetrics", &A::IncludeObsoleteMetrics, json::OmitEmpty),
      json::field("inTrash", &A::InTrash, json::OmitEmpty), json::field("deleted", &A::Deleted, json::OmitEmpty));
}

// The alert service: "/api/v2/alert", with a trash and access lists. Get refuses an empty
// or absent ID, Update and Delete only an absent one; a Delete clears it.
inline constexpr ServiceSpec kAlertService{.id = &Alert::ID,
                                           .basePath = "/api/v2/alert",
                                           .searchType = "alert",
                                           .getRefusal = "alert id field is not set",
                                           .changeRefusal = "alert id field not set",
                                           .changeRefuses = Refuse::Absent,
                                           .trash = true,
                                           .accessLists = true,
                                           .afterDelete = Cleared::Absent};
using Alerts = ObjectService<kAlertService>;

}  // namespace orvant
