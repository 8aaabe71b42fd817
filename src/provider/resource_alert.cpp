/*
 * Manages an alert through its life at the service and checks at plan time that its settings fit
 * its kind, classic or threshold. One attribute table gives the schema, fills an alert from the
 * configuration and stores a fetched one in the state. Fields that depend on the kind are set by
 * validateAlertConditions, which picks the kind's row and runs its fill function. Create and
 * update therefore fill from the table, then validate, then send, and set the access lists last.
 * The plan check runs the same validation on a scratch alert.
 */
#include "provider/resource_alert.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/attributes.hpp"
#include "provider/common.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"
#include "provider/text.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceAlertCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceAlertRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceAlertUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceAlertDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::Alert;
using orvant::Alerts;
using plugin::Kind;

namespace {

// The levels' texts are sent trimmed, so they are planned trimmed too; otherwise the
// service's trimmed texts would show as a change after every refresh.
plugin::Value trimmedLevels(const plugin::Value& levels) {
  // A map holding a value not yet known is planned as it stands, since it cannot be trimmed as a
  // whole. Otherwise the text " cpu > 90 " under severe is planned as "cpu > 90".
  if (levels.containsUnknown()) return levels;
  return textMap(trimSpacesMap(levels.asMap()));
}

// The threshold levels as the maps key them, or upper-cased as the service reports a
// classic alert's severity; from the mildest up, as a person reads them.
std::vector<std::string> severityTexts(bool upper) {
  constexpr std::array<std::string_view, 4> kMildestFirst = {"info", "smoke", "warn", "severe"};
  // Compares only the counts: a level added to or dropped from the client's list stops the build
  // here until this order is brought in line, but a renamed one would not.
  static_assert(kMildestFirst.size() == orvant::SeverityLevels.size());
  std::vector<std::string> texts;
  for (auto level : kMildestFirst) texts.push_back(upper ? upperText(level) : std::string(level));
  return texts;
}

// Declared ahead because the table below needs the kinds' names, while the kinds' own table has to
// come after the fill functions it points to.
std::vector<std::string> alertTypes();

// Built on the first call and shared by later ones. The rows made with stateOnly are put into the
// alert by validateAlertConditions, because which of them apply depends on the kind. A new
// attribute tied to one kind therefore needs a row here, a line in that kind's fill function and
// its name in kAlertKinds.
const Attributes<Alert>& attributes() {
  static const Attributes<Alert> rows = {
      field("name", &Alert::Name,
            plugin::string().required().description(
                "The name of the alert, shown in its notifications and in the service.")),
      stateOnly("alert_type", &Alert::AlertType,
                plugin::string()
                    .optional()
                    .defaultValue("CLASSIC")
                    .diffSuppressor(suppressCase)
                    .allowedValues(alertTypes())
                    .anyCase()
                    .description("The kind of alert: CLASSIC (one `condition`, `severity` and `target`) or THRESHOLD "
                                 "(`conditions` and `threshold_targets` per severity level), in any case. Left out, "
                                 "CLASSIC.")),
      stateOnly("target", &Alert::Target,
                plugin::string()
                    .optional()
                    .stateNormaliser(trimSpaces)
                    .diffSuppressor(suppressSpaces)
                    .description("Whom a classic alert notifies, such as an alert target's identifier "
                                 "(`orvant_alert_target`). Left out, none.")),
      stateOnly<Alert>("condition",
                       plugin::string()
                           .optional()
                           .stateNormaliser(trimSpaces)
                           .diffSuppressor(suppressSpaces)
                           .description("The query of a classic alert; the alert fires while it is true (not zero). "
                                        "Required for a classic alert; white space at its ends is ignored."),
                       [](const Alert& alert) { return plugin::Value(trimText(alert.Condition)); }),
      stateOnly("conditions", &Alert::Conditions,
                plugin::mapOf(Kind::String)
                    .optional()
                    .stateNormaliser(trimmedLevels)
                    .allowedKeys(severityTexts(false))
                    .description("The condition of a threshold alert for each severity level it uses, keyed by "
                                 "severe, warn, info or smoke. Required for a threshold alert.")),
      stateOnly("threshold_targets", &Alert::Targets,
                plugin::mapOf(Kind::String)
                    .optional()
                    .stateNormaliser(trimmedLevels)
                    .allowedKeys(severityTexts(false))
                    .description("Whom a threshold alert notifies for each severity level, keyed like `conditions`. "
                                 "Left out, a threshold alert notifies no one.")),
      trimmedField("additional_information", &Alert::AdditionalInfo,
                   plugin::string()
                       .optional()
                       .diffSuppressor(suppressSpaces)
                       .description(
                           "Free text sent with the alert's notifications, such as a runbook link. Left out, none.")),
      trimmedField("display_expression", &Alert::DisplayExpression,
                   plugin::string()
                       .optional()
                       .diffSuppressor(suppressSpaces)
                       .description("A query whose chart is shown with the alert's notifications. Left out, none.")),
      field("minutes", &Alert::Minutes,
            plugin::integer().required().atLeast(1).description(
                "How many minutes the condition must hold before the alert fires; at least 1.")),
      field("resolve_after_minutes", &Alert::ResolveAfterMinutes,
            plugin::integer().optional().description(
                "How many minutes the condition must stay false before the alert resolves. Left out or 0, the "
                "service's default applies.")),
      field("notification_resend_frequency_minutes", &Alert::NotificationResendFrequencyMinutes,
            plugin::integer().optional().description(
                "How often, in minutes, a firing alert notifies again. Left out or 0, it does not notify again.")),
      stateOnly("severity", &Alert::Severity,
                plugin::string()
                    .optional()
                    .diffSuppressor(suppressCase)
                    .allowedValues(severityTexts(true))
                    .anyCase()
                    .description("The severity of a classic alert: SEVERE, WARN, INFO or SMOKE, in any case. Required "
                                 "for a classic alert.")),
      tagsField(&Alert::Tags,
                plugin::setOf(Kind::String)
                    .required()
                    .description("The alert's tags, which the service uses to group and find alerts; may be empty.")),
      accessListField("can_view", &Alert::ACL, &orvant::AccessControlList::CanView,
                      plugin::setOf(Kind::String)
                          .optional()
                          .description(
                              "Identifiers of the users and user groups that may view the alert. Left out, the "
                              "service's default applies.")),
      accessListField("can_modify", &Alert::ACL, &orvant::AccessControlList::CanModify,
                      plugin::setOf(Kind::String)
                          .optional()
                          .computed()
                          .description("Identifiers of the users and user groups that may modify the alert. Left out, "
                                       "the service's choice is kept.")),
  };
  return rows;
}

}  // namespace

plugin::ResourceDefinition resourceAlert() {
  return {
      .description =
          "An alert of the Orvant service: a condition the service checks on its metrics, and the notifications it "
          "sends while the condition holds. A classic alert has one condition, one severity and one target; a "
          "threshold alert has a condition and targets for each severity level. The alert's tags and access lists "
          "(who may view and who may modify it) are kept in line too." +
          std::string(kDeletedForGood),
      .schema = attributes().schema(),
      .create = resourceAlertCreate,
      .read = resourceAlertRead,
      .update = resourceAlertUpdate,
      .remove = resourceAlertDelete,
      .importById = true,
      .importIdentifier = {.description = "the alert's identifier (its `id`)",
                           .example = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"},
      .checkPlan = checkAlertKind,
  };
}

namespace {

// Requires condition and severity but not target. The target is assigned even when left out, so an
// update does not keep the one fetched.
base::Status fillClassic(Alert& alert, const plugin::ResourceHandle& d) {
  std::string condition = d.value("condition").asString();
  // The message has to start with the attribute's name: checkAlertKind takes its first word as the
  // place of the warning. With condition and severity both missing, only condition is reported.
  if (condition.empty()) return base::fail("condition must be supplied for classic alerts");
  alert.Condition = trimText(condition);
  std::string severity = d.value("severity").asString();
  if (severity.empty()) return base::fail("severity must be supplied for classic alerts");
  alert.Severity = severity;
  alert.Target = d.value("target").asString();
  return {};
}

// The two maps are checked separately, so a level may have a condition without a target, or the
// reverse. Each map is stored before its check, so after a failure the alert is partly filled and
// must not be sent; create and update return at once.
base::Status fillThreshold(Alert& alert, const plugin::ResourceHandle& d) {
  auto conditions = d.valueIfSet("conditions");
  if (!conditions.set) return base::fail("conditions must be supplied for threshold alerts");
  alert.Conditions = trimSpacesMap(conditions.value.asMap());
  if (auto levels = validateThresholdLevels(*alert.Conditions); !levels) return levels;
  // No targets configured means none: an update must not send back the ones fetched.
  auto targets = d.valueIfSet("threshold_targets");
  if (!targets.set) {
    alert.Targets.reset();
    return {};
  }
  alert.Targets = trimSpacesMap(targets.value.asMap());
  return validateThresholdLevels(*alert.Targets);
}

// One kind of alert, with the function that fills its fields. checkAlertKind walks `attributes` to
// find settings of the wrong kind and quotes `takes` in its message, so the two must name the same
// things.
struct AlertKind {
  std::string_view type;
  base::Status (*fill)(Alert&, const plugin::ResourceHandle&);
  std::array<const char*, 3> attributes;  // what only this kind keeps; null: none further
  std::string_view takes;                 // those in words
};

// The allowed values, the lookup and the plan check all go through this list. A kind with more
// than three attributes of its own would need a wider array in AlertKind.
constexpr AlertKind kAlertKinds[] = {
    {"CLASSIC", fillClassic, {"condition", "severity", "target"}, "condition, severity and target"},
    {"THRESHOLD", fillThreshold, {"conditions", "threshold_targets", nullptr}, "conditions and threshold_targets"},
};

// Matches exactly, so callers upper-case the text first: `threshold` is found only as THRESHOLD.
// The pointer is into the static table, which lets checkAlertKind tell kinds apart by address;
// null means no such kind.
const AlertKind* kindOf(std::string_view type) {
  const auto* kind = std::ranges::find(kAlertKinds, type, &AlertKind::type);
  return kind == std::end(kAlertKinds) ? nullptr : kind;
}

std::vector<std::string> alertTypes() {
  std::vector<std::string> types;
  for (const auto& kind : kAlertKinds) types.emplace_back(kind.type);
  return types;
}

std::string configuredName(const plugin::ResourceHandle& d) { return d.value("name").asString(); }

}  // namespace

// Stops at the first key that is not a level, in the map's sorted order and with letter case
// counting; an empty map passes. checkAlertKind recognises the failure by its first two words, so
// the wording must not change alone.
base::Status validateThresholdLevels(const std::map<std::string, std::string>& levels) {
  for (const auto& [level, value] : levels) {
    if (std::ranges::find(orvant::SeverityLevels, level) == orvant::SeverityLevels.end()) {
      return base::failf("invalid severity: %s", level);
    }
  }
  return {};
}

// Stores the table's spelling and not the one configured: `Threshold` is looked up as THRESHOLD
// and sent so. A failure can leave the alert with its type and some of its fields already set.
base::Status validateAlertConditions(Alert& alert, const plugin::ResourceHandle& d) {
  const AlertKind* kind = kindOf(upperText(d.value("alert_type").asString()));
  if (kind == nullptr) return base::fail("alert_type must be CLASSIC or THRESHOLD");
  alert.AlertType = kind->type;
  return kind->fill(alert, d);
}

// Collects the settings that belong to the other kind and runs the full validation only when there
// are none. With alert_type `classic`, conditions set and severity left out, the one result is the
// error "conditions is for threshold alerts only; a classic alert takes condition, severity and
// target"; the missing severity is reported once that is put right.
plugin::Diagnostics checkAlertKind(const plugin::ResourceHandle& d) {
  plugin::Diagnostics found;
  // Values still to come may yet make the alert whole.
  for (const char* name : {"alert_type", "condition", "severity", "target", "conditions", "threshold_targets"}) {
    // One unknown value silences the whole check, even for attributes already known.
    if (!d.known(name)) return found;
  }
  const AlertKind* kind = kindOf(upperText(d.value("alert_type").asString()));
  if (kind == nullptr) return found;  // validation shows the type at its place
  // What only the other kind keeps is never sent, so the service could never hold it and
  // every plan would show it again.
  for (const auto& other : kAlertKinds) {
    if (&other == kind) continue;
    for (const char* name : other.attributes) {
      if (name == nullptr || !d.valueIfSet(name).set) continue;
      found.push_back(plugin::error(base::format("%s is for %s alerts only; a %s alert takes %s", name,
                                                 lowerText(other.type), lowerText(kind->type), kind->takes),
                                    plugin::Path{name}));
    }
  }
  if (!found.empty()) return found;
  Alert alert;
  auto valid = validateAlertConditions(alert, d);
  if (valid) return found;
  // Keys that are not levels, validation shows at their place already.
  const std::string& message = valid.error().message;
  // Relies on the wording in validateThresholdLevels. Without this exit the same mistake would be
  // shown a second time, at a path named after the message's first word, `invalid`.
  if (message.starts_with("invalid severity")) return found;
  // Otherwise the message begins with the attribute it is about; one left out is shown at the object.
  found.push_back(plugin::warning(message, plugin::Path{message.substr(0, message.find(' '))}));
  return found;
}

// A refused configuration returns before any request is made. createAndAssignId puts the new
// identifier on the handle, which the access-list step then uses; if that last step fails, the
// alert already exists and its identifier is assigned.
base::Status resourceAlertCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = orvant::Alerts(orvanterOf(meta));
  std::string name = configuredName(d);
  Alert alert;
  attributes().fill(d, alert);
  if (auto valid = validateAlertConditions(alert, d); !valid) return valid;
  if (auto created = createAndAssignId(d, alerts, alert, "error creating Alert %s. %s", name); !created) return created;
  return setAccessListsIfChanged(d, alerts, d.id(), "error setting ACL on Alert %s. %s", name);
}

base::Status resourceAlertRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = orvant::Alerts(orvanterOf(meta));
  auto alert = Alerts::withIdentifier(d.id());
  auto found = fetchOrForget(d, alerts, alert, "error finding Orvant Alert %s. %s", d.id());
  // Covers two outcomes: the request failed, or it found no alert. Either way there is nothing
  // fetched to store, and statusOf turns the outcome into the callback's result.
  if (!found || !*found) return statusOf(found);
  d.assignId(Alerts::identifier(alert));
  return attributes().store(alert, d);
}

base::Status resourceAlertUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto alerts = orvant::Alerts(orvanterOf(meta));
  std::string name = configuredName(d);
  auto alert = Alerts::withIdentifier(d.id());
  // Fetched first because the update sends a whole alert; when none is found, the callback ends
  // below and sends nothing.
  auto found = fetchOrForget(d, alerts, alert, "error Updating Alert %s. %s", name);
  if (!found || !*found) return statusOf(found);
  // What the configuration does not set, the access lists and status inside the alert
  // included, goes back as the service returned it.
  attributes().fill(d, alert);
  // Runs on the fetched alert, so the fields of the kind not configured stay as the service
  // returned them and are sent along.
  if (auto valid = validateAlertConditions(alert, d); !valid) return valid;
  if (auto updated = alerts.Update(alert); !updated) {
    return base::wrapf(updated.error(), "error Updating Alert %s. %s", name, updated.error().message);
  }
  // Comes after the service has accepted the update, so an error here leaves the alert's other
  // changes in force.
  return setAccessListsIfChanged(d, alerts, Alerts::identifier(alert), "error updating ACLs on Alert %s. %s", name);
}

base::Status resourceAlertDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  return fetchAndDelete(d, orvant::Alerts(orvanterOf(meta)), "error finding Orvant Alert %s. %s",
                        "failed to delete Alert %s. %s");
}

}  // namespace provider
