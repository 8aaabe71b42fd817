#include "provider/resource_alert.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/common.hpp"
#include "provider/provider.hpp"
#include "provider/text.hpp"

namespace provider {

using orvant::Alert;
using plugin::Kind;

namespace {

// The levels' texts are sent trimmed, so they are planned trimmed too; otherwise the
// service's trimmed texts would show as a change after every refresh.
plugin::Value trimmedLevels(const plugin::Value& levels) {
  if (levels.containsUnknown()) return levels;
  return textMap(trimSpacesMap(levels.asMap()));
}

}  // namespace

plugin::ResourceDefinition resourceAlert() {
  return {
      .schema =
          {
              {"name", plugin::string().required().description("The name of the alert.")},
              {"alert_type", plugin::string()
                                 .optional()
                                 .defaultValue("CLASSIC")
                                 .diffSuppressor(suppressCase)
                                 .description("CLASSIC or THRESHOLD.")},
              {"target", plugin::string()
                             .optional()
                             .stateNormaliser(trimSpaces)
                             .diffSuppressor(suppressSpaces)
                             .description("Whom a classic alert notifies.")},
              {"condition", plugin::string()
                                .optional()
                                .stateNormaliser(trimSpaces)
                                .diffSuppressor(suppressSpaces)
                                .description("The condition of a classic alert.")},
              {"conditions", plugin::mapOf(Kind::String)
                                 .optional()
                                 .stateNormaliser(trimmedLevels)
                                 .description("The condition of a threshold alert for each severity level.")},
              {"threshold_targets", plugin::mapOf(Kind::String)
                                        .optional()
                                        .stateNormaliser(trimmedLevels)
                                        .description("Whom a threshold alert notifies for each severity level.")},
              {"additional_information", plugin::string()
                                             .optional()
                                             .diffSuppressor(suppressSpaces)
                                             .description("Free text shown with the alert's notifications.")},
              {"display_expression", plugin::string()
                                         .optional()
                                         .diffSuppressor(suppressSpaces)
                                         .description("The query shown with the alert.")},
              {"minutes", plugin::integer().required().description(
                              "How many minutes the condition must hold before the alert fires.")},
              {"resolve_after_minutes",
               plugin::integer().optional().description(
                   "How many minutes the condition must stay false before the alert resolves.")},
              {"notification_resend_frequency_minutes",
               plugin::integer().optional().description("How often, in minutes, a firing alert notifies again.")},
              {"severity", plugin::string()
                               .optional()
                               .diffSuppressor(suppressCase)
                               .description("The severity of a classic alert.")},
              {"tags", plugin::setOf(Kind::String).required().description("The alert's tags.")},
              {"can_view",
               plugin::setOf(Kind::String).optional().description("Users and user groups that may view the alert.")},
              {"can_modify", plugin::setOf(Kind::String)
                                 .optional()
                                 .computed()
                                 .description("Users and user groups that may modify the alert.")},
          },
      .create = resourceAlertCreate,
      .read = resourceAlertRead,
      .update = resourceAlertUpdate,
      .remove = resourceAlertDelete,
      .importById = true,
  };
}

namespace {

base::Status fillClassic(Alert& alert, const plugin::ResourceHandle& d) {
  std::string condition = d.value("condition").asString();
  if (condition.empty()) return base::fail("condition must be supplied for classic alerts");
  alert.Condition = trimText(condition);
  std::string severity = d.value("severity").asString();
  if (severity.empty()) return base::fail("severity must be supplied for classic alerts");
  alert.Severity = severity;
  alert.Target = d.value("target").asString();
  return {};
}

base::Status fillThreshold(Alert& alert, const plugin::ResourceHandle& d) {
  auto conditions = d.valueIfSet("conditions");
  if (!conditions.set) return base::fail("conditions must be supplied for threshold alerts");
  alert.Conditions = trimSpacesMap(conditions.value.asMap());
  if (auto levels = validateThresholdLevels(*alert.Conditions); !levels) return levels;
  // Without targets of its own the alert keeps the ones it had.
  auto targets = d.valueIfSet("threshold_targets");
  if (!targets.set) return {};
  alert.Targets = trimSpacesMap(targets.value.asMap());
  return validateThresholdLevels(*alert.Targets);
}

struct AlertKind {
  std::string_view type;
  base::Status (*fill)(Alert&, const plugin::ResourceHandle&);
};

constexpr AlertKind kAlertKinds[] = {
    {"CLASSIC", fillClassic},
    {"THRESHOLD", fillThreshold},
};

std::string configuredName(const plugin::ResourceHandle& d) { return d.value("name").asString(); }

// The attributes both kinds share, written over the record.
void fillFromConfig(Alert& alert, const plugin::ResourceHandle& d) {
  alert.Name = d.valueIfSet("name").value.asString();
  alert.AdditionalInfo = trimText(d.valueIfSet("additional_information").value.asString());
  alert.DisplayExpression = trimText(d.valueIfSet("display_expression").value.asString());
  alert.Minutes = d.valueIfSet("minutes").value.asInt();
  alert.ResolveAfterMinutes = d.valueIfSet("resolve_after_minutes").value.asInt();
  alert.NotificationResendFrequencyMinutes = d.valueIfSet("notification_resend_frequency_minutes").value.asInt();
  alert.Tags = decodeTagsOrNone(d);
}

Alert alertWithId(const plugin::ResourceHandle& d) { return Alert{.ID = d.id()}; }

}  // namespace

base::Status validateThresholdLevels(const std::map<std::string, std::string>& levels) {
  for (const auto& [level, value] : levels) {
    if (std::ranges::find(orvant::SeverityLevels, level) == orvant::SeverityLevels.end()) {
      return base::failf("invalid severity: %s", level);
    }
  }
  return {};
}

base::Status validateAlertConditions(Alert& alert, const plugin::ResourceHandle& d) {
  std::string type = upperText(d.value("alert_type").asString());
  const auto* kind = std::ranges::find(kAlertKinds, type, &AlertKind::type);
  if (kind == std::end(kAlertKinds)) return base::fail("alert_type must be CLASSIC or THRESHOLD");
  alert.AlertType = kind->type;
  return kind->fill(alert, d);
}

base::Status resourceAlertCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = clientOf(meta).Alerts();
  std::string name = configuredName(d);
  Alert alert;
  fillFromConfig(alert, d);
  if (auto valid = validateAlertConditions(alert, d); !valid) return valid;
  if (auto created = alerts.Create(alert); !created) {
    return base::failf("error creating Alert %s. %s", name, created.error().message);
  }
  // Without an identifier the alert could never be found again: record nothing.
  if (!alert.ID || alert.ID->empty()) {
    return base::failf("error creating Alert %s. %s", name, "the service's answer carries no id");
  }
  d.assignId(*alert.ID);
  if (d.anyChanged("can_view", "can_modify")) {
    auto acl = decodeAccessControlList(d);
    if (auto set = alerts.SetACL(*alert.ID, acl.canView, acl.canModify); !set) {
      return base::failf("error setting ACL on Alert %s. %s", name, set.error().message);
    }
  }
  return {};
}

base::Status resourceAlertRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = clientOf(meta).Alerts();
  Alert alert = alertWithId(d);
  auto found = foundUnlessGone(alerts.Get(alert));
  if (!found) return base::failf("error finding Orvant Alert %s. %s", d.id(), found.error().message);
  if (!*found) {
    d.assignId("");
    return {};
  }
  d.assignId(alert.ID.value_or(""));
  (void)d.store("name", alert.Name);
  (void)d.store("target", alert.Target);
  (void)d.store("condition", trimText(alert.Condition));
  (void)d.store("additional_information", trimText(alert.AdditionalInfo));
  (void)d.store("display_expression", trimText(alert.DisplayExpression));
  (void)d.store("minutes", alert.Minutes);
  (void)d.store("resolve_after_minutes", alert.ResolveAfterMinutes);
  (void)d.store("notification_resend_frequency_minutes", alert.NotificationResendFrequencyMinutes);
  (void)d.store("severity", alert.Severity);
  (void)d.store("tags", textList(alert.Tags.value_or(std::vector<std::string>{})));
  (void)d.store("alert_type", alert.AlertType);
  (void)d.store("conditions", textMap(alert.Conditions.value_or(std::map<std::string, std::string>{})));
  (void)d.store("threshold_targets", textMap(alert.Targets.value_or(std::map<std::string, std::string>{})));
  (void)d.store("can_view", textList(alert.ACL.CanView.value_or(std::vector<std::string>{})));
  (void)d.store("can_modify", textList(alert.ACL.CanModify.value_or(std::vector<std::string>{})));
  return {};
}

base::Status resourceAlertUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = clientOf(meta).Alerts();
  std::string name = configuredName(d);
  Alert alert = alertWithId(d);
  // Only an alert the service no longer knows is forgotten; any other failure must not make
  // the host create a second one beside it.
  auto found = foundUnlessGone(alerts.Get(alert));
  if (!found) return base::failf("error Updating Alert %s. %s", name, found.error().message);
  if (!*found) {
    d.assignId("");
    return {};
  }
  // What the configuration does not set, the access lists and status inside the alert
  // included, goes back as the service returned it.
  fillFromConfig(alert, d);
  if (auto valid = validateAlertConditions(alert, d); !valid) return valid;
  if (auto updated = alerts.Update(alert); !updated) {
    return base::failf("error Updating Alert %s. %s", name, updated.error().message);
  }
  if (d.anyChanged("can_view", "can_modify")) {
    auto acl = decodeAccessControlList(d);
    if (auto set = alerts.SetACL(alert.ID.value_or(""), acl.canView, acl.canModify); !set) {
      return base::failf("error updating ACLs on Alert %s. %s", name, set.error().message);
    }
  }
  return {};
}

base::Status resourceAlertDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = clientOf(meta).Alerts();
  Alert alert = alertWithId(d);
  if (auto found = alerts.Get(alert); !found) {
    return base::failf("error finding Orvant Alert %s. %s", d.id(), found.error().message);
  }
  // Straight past the trash: the host has already decided that the alert is to go.
  if (auto deleted = alerts.Delete(alert, true); !deleted) {
    return base::failf("failed to delete Alert %s. %s", d.id(), deleted.error().message);
  }
  d.assignId("");
  return {};
}

}  // namespace provider
