/*
 * Checks how an alert fetched from the service is overlaid with the planned configuration, and
 * which threshold levels are accepted. Each overlay test starts from fetched(), where the fields
 * of both alert kinds already hold old values, and passes it with a handle from handleOver to
 * validateAlertConditions, which changes the alert in place. A field that still holds its old
 * value afterwards was left alone by the call. The classic and threshold kinds fill different
 * fields, so each test also looks at those of the other kind.
 */
#include "provider/resource_alert.hpp"
#include "provider/resources.hpp"

#include <gtest/gtest.h>

namespace provider {
namespace {

using orvant::Alert;
using plugin::Value;
using TextMap = std::map<std::string, std::string>;

const plugin::Schema& schema() {
  static const plugin::Schema s = plugin::withIdAttribute(resourceAlert().schema);
  return s;
}

// The prior state is an empty Value, so what the handle yields can come only from the planned
// entries.
plugin::ResourceHandle handleOver(Value::Entries planned) {
  return plugin::ResourceHandle(schema(), Value(), Value::map(std::move(planned)));
}

// What a service answer left in the record before the configuration is laid over it.
Alert fetched() {
  return Alert{.AlertType = "CLASSIC",
               .Target = "old-target",
               .Targets = TextMap{{"info", "old-targets"}},
               .Condition = "old-condition",
               .Conditions = TextMap{{"smoke", "old-conditions"}},
               .Severity = "info"};
}

TEST(ValidateThresholdLevels, AcceptsOnlyTheFourLevelsAsTheyAreWritten) {
  struct Case {
    TextMap levels;
    std::string error;  // "" when accepted
  };
  // Only the keys are judged: warn with an empty text and info with blanks both pass. Case
  // matters, so Severe fails where severe passes, and an empty key is refused with nothing after
  // the colon.
  const Case cases[] = {
      {{}, ""},
      {{{"severe", "a"}, {"warn", ""}, {"info", "  "}, {"smoke", "d"}}, ""},
      {{{"critical", "a"}}, "invalid severity: critical"},
      {{{"warn", "a"}, {"Severe", "b"}}, "invalid severity: Severe"},
      {{{"", "a"}}, "invalid severity: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto checked = validateThresholdLevels(c.levels);
    EXPECT_EQ(checked ? "" : checked.error().message, c.error);
  }
}

TEST(ValidateAlertConditions, ClassicFillsItsOwnFieldsAndKeepsTheThresholdOnes) {
  auto d = handleOver({{"alert_type", Value("Classic")},
                       {"condition", Value(" ts(cpu) > 1\n")},
                       {"severity", Value(" Warn")},
                       {"target", Value(" ops@example.com ")}});
  Alert alert = fetched();
  ASSERT_TRUE(validateAlertConditions(alert, d));
  EXPECT_EQ(alert.AlertType, "CLASSIC");
  EXPECT_EQ(alert.Condition, "ts(cpu) > 1");
  // Of the classic texts only the condition is trimmed; severity and target keep their blanks as
  // configured.
  EXPECT_EQ(alert.Severity, " Warn");
  EXPECT_EQ(alert.Target, " ops@example.com ");
  EXPECT_EQ(alert.Conditions, fetched().Conditions);
  EXPECT_EQ(alert.Targets, fetched().Targets);
}

TEST(ValidateAlertConditions, ThresholdTrimsItsMapsKeepsTheClassicFieldsAndSendsOnlyConfiguredTargets) {
  auto d = handleOver({{"alert_type", Value("threshold")},
                       {"conditions", Value::map({{"severe", Value(" ts(a) > 2 ")}, {"warn", Value("ts(a) > 1\n")}})}});
  Alert alert = fetched();
  ASSERT_TRUE(validateAlertConditions(alert, d));
  EXPECT_EQ(alert.AlertType, "THRESHOLD");
  EXPECT_EQ(alert.Conditions, (TextMap{{"severe", "ts(a) > 2"}, {"warn", "ts(a) > 1"}}));
  ASSERT_TRUE(fetched().Targets.has_value());
  EXPECT_FALSE(alert.Targets.has_value());  // none configured: none sent, whatever was fetched
  EXPECT_EQ(alert.Condition, "old-condition");
  EXPECT_EQ(alert.Severity, "info");
  EXPECT_EQ(alert.Target, "old-target");

  auto withTargets = handleOver({{"alert_type", Value("THRESHOLD")},
                                 {"conditions", Value::map({{"warn", Value("c")}})},
                                 {"threshold_targets", Value::map({{"warn", Value(" t ")}})}});
  // The same alert goes in again with Targets left empty by the first call, so the trimmed "t" can
  // come only from this configuration.
  ASSERT_TRUE(validateAlertConditions(alert, withTargets));
  EXPECT_EQ(alert.Targets, (TextMap{{"warn", "t"}}));
}

}  // namespace
}  // namespace provider
