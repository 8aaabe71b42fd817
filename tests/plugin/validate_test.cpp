/*
 * Runs validateConfig over tables of configurations and compares the diagnostics it returns.
 * summarise() reduces each diagnostic to an Expected, its severity, path and summary, which the
 * operator and PrintTo below let the matcher compare and print. The first test uses the schema
 * from schema() and covers missing, computed, counted and validated attributes. The second builds
 * its own schema of allowed values and bounds, where a value outside them gives a warning and not
 * an error. The matching ignores order but wants the exact set, so an extra diagnostic fails a
 * case just as a missing one does.
 */
#include "plugin/validate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "plugin/definition.hpp"
#include "value_printer.hpp"

namespace plugin {
namespace {

// Errors and warnings are found independently, so one value can give both: "Longer" stops at "o"
// with an error and, at 6 characters, also gets the length warning. Empty text gives neither.
ValidationResult onlyUpperCase(const Value& value, const std::string& name) {
  ValidationResult result;
  for (char c : value.asString()) {
    if (c < 'A' || c > 'Z') {
      result.errors.push_back(name + " must be upper case, got " + value.asString());
      // One error per value is enough; without this each bad character would repeat the message.
      break;
    }
  }
  if (value.asString().size() > 3) result.warnings.push_back(name + " is long");
  return result;
}

const Schema& schema() {
  // Built once, on the first call, and shared by the cases through the reference. service is
  // required but has a default, so leaving it out is no fault, and "SVC" passes the validator
  // without a warning.
  static const Schema schema = withIdAttribute({
      {"name", string().required()},
      {"service", string().required().defaultFunc([] { return Value("SVC"); }).validator(onlyUpperCase)},
      {"tags", setOf(Kind::String).optional().maxItems(2)},
      {"section", listOf(Block{{{"title", string().required().validator(onlyUpperCase)},
                                {"chart", listOf(Block{{{"units", string().required()}}}).required().minItems(1)},
                                {"serial", string().computed()}}})
                      .required()
                      .maxItems(2)},
      {"flaky", string().optional().validator([](const Value&, const std::string&) -> ValidationResult {
         throw std::runtime_error("no verdict");
       })},
  });
  return schema;
}

Value object(Value::Entries entries) { return Value::map(std::move(entries)); }

// Takes a Value and not a text so that a case can pass null for units, which counts as missing.
Value chart(Value units) { return object({{"units", std::move(units)}}); }

Value section(Value title, Value charts) { return object({{"title", std::move(title)}, {"chart", std::move(charts)}}); }

// "TOP" is upper case and exactly 3 characters, the longest title that gets no warning.
Value validSection() { return section("TOP", Value::list({chart("ms")})); }

struct Expected {
  Severity severity;
  Path path;
  std::string summary;
};

std::vector<Expected> summarise(const Diagnostics& diagnostics) {
  std::vector<Expected> out;
  for (const auto& d : diagnostics) out.push_back({d.severity, d.attribute.value_or(Path{}), d.summary});
  return out;
}

// The matcher and the printer find these two functions through the namespace of Expected, so they
// must stay beside it.
bool operator==(const Expected& a, const Expected& b) {
  return a.severity == b.severity && a.path == b.path && a.summary == b.summary;
}

void PrintTo(const Expected& e, std::ostream* out) {
  *out << (e.severity == Severity::Error ? "error " : "warning ") << pathText(e.path) << ": " << e.summary;
}

TEST(Validation, EachFaultIsADiagnosticNamingItsPath) {
  struct Case {
    const char* what;
    Value config;
    std::vector<Expected> expected;
  };
  const auto E = Severity::Error;
  const auto W = Severity::Warning;
  // An empty chart list is present but too short, so it is reported as needing 1 item and not as
  // missing, while a null units is missing. The paths lead down to the faulty place, such as
  // section, index 1, title, yet a validator's message uses only the last name, because that is
  // what it is given. In the last case an unknown name satisfies the requirement, an unknown
  // service is not passed to the validator and an unknown section is not searched for a title.
  const Case cases[] = {
      {"valid, the required service met by its default",
       object({{"name", "n"}, {"section", Value::list({validSection()})}}),
       {}},
      {"missing attribute and block",
       object({}),
       {{E, {"name"}, "missing required attribute \"name\""}, {E, {"section"}, "missing required block \"section\""}}},
      {"computed-only value given",
       object({{"id", "x"},
               {"name", "n"},
               {"section",
                Value::list({object({{"title", "T"}, {"chart", Value::list({chart("ms")})}, {"serial", "s"}})})}}),
       {{E, {"id"}, "attribute \"id\" is computed and cannot be set"},
        {E, {"section", 0, "serial"}, "attribute \"section[0].serial\" is computed and cannot be set"}}},
      {"too many items",
       object({{"name", "n"},
               {"tags", Value::set({"a", "b", "c"})},
               {"section", Value::list({validSection(), validSection(), validSection()})}}),
       {{E, {"section"}, "attribute \"section\" takes at most 2 items, got 3"},
        {E, {"tags"}, "attribute \"tags\" takes at most 2 items, got 3"}}},
      {"too few nested blocks",
       object({{"name", "n"}, {"section", Value::list({section("T", Value::list({}))})}}),
       {{E, {"section", 0, "chart"}, "attribute \"section[0].chart\" needs at least 1 items, got 0"}}},
      {"missing inside a block",
       object({{"name", "n"}, {"section", Value::list({section("T", Value::list({chart(Value())}))})}}),
       {{E, {"section", 0, "chart", 0, "units"}, "missing required attribute \"section[0].chart[0].units\""}}},
      {"validator errors and warnings, nested too",
       object({{"name", "n"},
               {"service", "svc"},
               {"section", Value::list({validSection(), section("Longer", Value::list({chart("ms")}))})}}),
       {{E, {"section", 1, "title"}, "title must be upper case, got Longer"},
        {W, {"section", 1, "title"}, "title is long"},
        {E, {"service"}, "service must be upper case, got svc"}}},
      {"a throwing validator",
       object({{"name", "n"}, {"flaky", "x"}, {"section", Value::list({validSection()})}}),
       {{E, {"flaky"}, "validator of \"flaky\" failed: no verdict"}}},
      {"unknown values are not judged",
       object(
           {{"name", Value::unknown()}, {"service", Value::unknown()}, {"section", Value::list({Value::unknown()})}}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(summarise(validateConfig(schema(), c.config)), ::testing::UnorderedElementsAreArray(c.expected));
  }
}

TEST(Validation, WarnsOfValuesOutsideTheListedOnesAtTheirPlaceAndRefusesNone) {
  // level and mode differ in anyCase(): "low" passes for level, while "FAST" is reported for mode.
  const Schema listed = withIdAttribute({
      {"level", string().optional().allowedValues({"LOW", "HIGH"}).anyCase()},
      {"mode", string().optional().allowedValues({"fast", "slow"})},
      {"secret", string().optional().sensitive().allowedValues({"a"})},
      {"modes", listOf(Kind::String).optional().allowedValues({"fast", "slow"})},
      {"flags", setOf(Kind::String).optional().allowedValues({"x"})},
      {"levels", mapOf(Kind::String).optional().allowedKeys({"low", "high"})},
      {"minutes", integer().optional().atLeast(1)},
      {"ratio", floating().optional().atLeast(0).atMost(1)},
      {"sizes", listOf(Kind::Int).optional().atMost(10)},
      {"panel", listOf(Block{{{"kind", string().required().allowedValues({"line", "table"})}}}).optional()},
  });
  struct Case {
    const char* what;
    Value::Entries config;
    std::vector<Expected> expected;
  };
  const auto W = Severity::Warning;
  const Case cases[] = {
      {"allowed ones, the level in any case, the bounds themselves",
       {{"level", "low"},
        {"mode", "fast"},
        {"modes", Value::list({"slow"})},
        {"levels", Value::map({{"high", "h"}})},
        {"minutes", std::int64_t{1}},
        {"ratio", 1.0},
        {"sizes", Value::list({std::int64_t{10}})}},
       {}},
      {"texts, named with what is allowed",
       {{"level", "CRITICAL"}, {"mode", "FAST"}},
       {{W, {"level"}, "level \"CRITICAL\" is not one of LOW, HIGH; the service will refuse it"},
        {W, {"mode"}, "mode \"FAST\" is not one of fast, slow; the service will refuse it"}}},
      {"a list's element and a map's key at their own place, a set's at the set",
       {{"modes", Value::list({"fast", "pie"})},
        {"flags", Value::set({"y"})},
        {"levels", Value::map({{"critical", "c"}, {"low", "l"}})}},
       {{W, {"modes", 1}, "modes \"pie\" is not one of fast, slow; the service will refuse it"},
        {W, {"flags"}, "flags \"y\" is not one of x; the service will refuse it"},
        {W, {"levels", "critical"}, "levels key \"critical\" is not one of low, high; the service will refuse it"}}},
      {"inside a block",
       {{"panel", Value::list({Value::map({{"kind", "pie"}})})}},
       {{W, {"panel", 0, "kind"}, "kind \"pie\" is not one of line, table; the service will refuse it"}}},
      {"bounds, of each element too",
       {{"minutes", std::int64_t{0}}, {"ratio", 1.5}, {"sizes", Value::list({std::int64_t{3}, std::int64_t{11}})}},
       {{W, {"minutes"}, "minutes is 0, but must be at least 1; the service will refuse it"},
        {W, {"ratio"}, "ratio is 1.5, but must be at most 1; the service will refuse it"},
        {W, {"sizes", 1}, "sizes is 11, but must be at most 10; the service will refuse it"}}},
      {"a sensitive value is not repeated; an odd text is quoted safely",
       {{"secret", "hunter2"}, {"mode", "a\"b\n"}},
       {{W, {"secret"}, "secret is not one of a; the service will refuse it"},
        {W, {"mode"}, "mode \"a\\\"b\\u000a\" is not one of fast, slow; the service will refuse it"}}},
      {"unknown values wait",
       {{"mode", Value::unknown()}, {"modes", Value::list({Value::unknown()})}, {"minutes", Value::unknown()}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(summarise(validateConfig(listed, Value::map(c.config))),
                ::testing::UnorderedElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace plugin
