/*
 * Plans changes for a small widget resource and checks what planResourceChange returns: the
 * planned value, the paths that force a replacement and the diagnostics. Most tests share the
 * definition from widget(), whose attributes combine different rules, so a case sets just the
 * attributes it is about. A null prior stands for a create and a null configuration for a destroy.
 * prior() and config() fill in the same name, which keeps it from counting as a change. The
 * environment test changes variables of the whole process, so it unsets them again for tests that
 * expect the fallback address.
 */
#include "plugin/plan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "value_printer.hpp"

#include <cstdlib>
#include <stdexcept>

namespace plugin {
namespace {

// Strips leading and trailing spaces only; tabs and line ends stay. Text that is empty or all
// spaces has no first character to keep and gives an empty string.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // For "  t  " both searches stop at index 2, so the length is 2 - 2 + 1 = 1 and the result is
  // "t".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, and a char outside ASCII can be
  // negative, hence the cast first.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A diff suppressor: true means the configured text counts as equal to the prior one, and the plan
// then keeps the prior spelling. With prior "classic" and configured "CLASSIC" the plan holds
// "classic".
bool sameIgnoringCase(const std::string&, const std::string& a, const std::string& b, const ResourceHandle&) {
  return lower(a) == lower(b);
}

bool sameIgnoringSpaces(const std::string&, const std::string& a, const std::string& b, const ResourceHandle&) {
  return trimmed(a) == trimmed(b);
}

// Runs before the suppressor on the same attribute: configured " t" becomes "t", which matches a
// prior "t " once both are trimmed, so "t " stays planned.
Value trimText(const Value& value) { return Value(trimmed(value.asString())); }

Schema widgetSchema() {
  // rid and align carry the nested cases: rid is unknown until an instance has a prior one to take
  // it from, and a changed align forces a replacement from inside the block.
  Block row{{{"title", string().required()},
             {"width", integer().optional().defaultValue(1)},
             {"rid", string().computed()},
             {"align", string().optional().forceNew()}}};
  Block route{{{"method", string().required()}, {"seq", string().computed()}}};
  return withIdAttribute({
      {"name", string().required()},
      {"kind", string().optional().defaultValue("CLASSIC").diffSuppressor(sameIgnoringCase)},
      {"service", string().required().forceNew().defaultFunc([] { return Value("SVC"); })},
      {"address", string().optional().envDefault("PLUGIN_PLAN_TEST_ADDRESS", "fallback")},
      {"target", string().optional().stateNormaliser(trimText).diffSuppressor(sameIgnoringSpaces)},
      {"note", string().optional()},
      {"count", integer().optional()},
      {"level", integer().optional().distinctZero()},
      {"steps", listOf(Kind::String).optional()},
      {"tags", setOf(Kind::String).optional()},
      {"labels", mapOf(Kind::String).optional()},
      {"group_id", string().computed()},
      {"acl", setOf(Kind::String).optional().computed()},
      {"zone", string().optional().forceNew()},
      {"row", listOf(row).optional()},
      {"route", setOf(route).optional()},
  });
}

ResourceDefinition widget() {
  ResourceDefinition definition;
  definition.schema = widgetSchema();
  // Does nothing when run, but its presence matters to planning: with no update function a changed
  // attribute asks for a replacement even if it is not force-new, as the noUpdate case below
  // shows.
  definition.update = [](ResourceHandle&, const Meta&) -> base::Status { return {}; };
  return definition;
}

Value object(Value::Entries entries) { return Value::map(std::move(entries)); }

// A prior state: the object exists and has an identifier.
Value prior(Value::Entries entries) {
  // emplace leaves an existing key alone, so a case that passes its own id or name keeps it.
  entries.emplace("id", "x1");
  entries.emplace("name", "w");
  return Value::map(std::move(entries));
}

Value config(Value::Entries entries) {
  entries.emplace("name", "w");
  return Value::map(std::move(entries));
}

// Writes out all four entries, since a null entry still counts as an entry and a map without it
// would not be equal. align therefore defaults to null, which is what the plan holds when it is
// left out.
Value row(const char* title, Value width, Value rid, Value align = Value()) {
  return object({{"title", title}, {"width", std::move(width)}, {"rid", std::move(rid)}, {"align", std::move(align)}});
}

Value route(const char* method, Value seq) { return object({{"method", method}, {"seq", std::move(seq)}}); }

TEST(Planning, RulesAttributeByAttribute) {
  struct Case {
    const char* rule;
    Value prior;
    Value config;
    const char* attribute;
    Value planned;
  };
  // Unset attributes show the finest distinctions. A prior empty text, 0, empty set or empty map
  // stays planned, while a prior "n" becomes null; with distinctZero a prior 0 becomes null too.
  // Blocks in a list pair by position: with one prior row "r1" and two configured rows, the first
  // keeps "r1" and the second gets an unknown rid. Blocks in a set pair by content, so PUT and GET
  // find "s2" and "s1" in either order, and POST, being new, gets an unknown seq.
  const Case cases[] = {
      {"fixed default", Value(), config({}), "kind", "CLASSIC"},
      {"function default meets a requirement", Value(), config({}), "service", "SVC"},
      {"environment default falls back", Value(), config({}), "address", "fallback"},
      {"configured value wins over a default", Value(), config({{"kind", "THRESHOLD"}}), "kind", "THRESHOLD"},
      {"normaliser", Value(), config({{"target", "  t  "}}), "target", "t"},
      {"suppressor plans the prior value", prior({{"kind", "classic"}}), config({{"kind", "CLASSIC"}}), "kind",
       "classic"},
      {"suppressor only with a prior value", Value(), config({{"kind", "Classic"}}), "kind", "Classic"},
      {"suppressor sees the normalised value", prior({{"target", "t "}}), config({{"target", " t"}}), "target", "t "},
      {"suppressor that says different", prior({{"kind", "classic"}}), config({{"kind", "other"}}), "kind", "other"},
      {"computed keeps the prior value", prior({{"group_id", "g1"}}), config({}), "group_id", "g1"},
      {"computed is unknown on create", Value(), config({}), "group_id", Value::unknown()},
      {"optional computed takes the configuration", prior({{"acl", Value::set({"z"})}}),
       config({{"acl", Value::set({"a"})}}), "acl", Value::set({"a"})},
      {"optional computed left out keeps the prior", prior({{"acl", Value::set({"z"})}}), config({}), "acl",
       Value::set({"z"})},
      {"unset plans null", prior({{"note", "n"}}), config({}), "note", Value()},
      {"unset keeps a prior empty text", prior({{"note", ""}}), config({}), "note", ""},
      {"unset keeps a prior zero", prior({{"count", 0}}), config({}), "count", 0},
      {"unset keeps a prior empty set", prior({{"tags", Value::set({})}}), config({}), "tags", Value::set({})},
      {"unset keeps a prior empty map", prior({{"labels", Value::map({})}}), config({}), "labels", Value::map({})},
      {"a distinct zero is a value", Value(), config({{"level", 0}}), "level", 0},
      {"unset with a distinct zero plans null over a prior zero", prior({{"level", 0}}), config({}), "level", Value()},
      {"id unknown on create", Value(), config({}), "id", Value::unknown()},
      {"id kept on update", prior({}), config({}), "id", "x1"},
      {"sets without order", prior({{"tags", Value::set({"a", "b"})}}), config({{"tags", Value::set({"b", "a"})}}),
       "tags", Value::set({"a", "b"})},
      {"lists element by element", prior({{"steps", Value::list({"a", "b"})}}),
       config({{"steps", Value::list({"b", "a"})}}), "steps", Value::list({"b", "a"})},
      {"maps entry by entry", prior({{"labels", Value::map({{"k", "1"}})}}),
       config({{"labels", Value::map({{"k", "2"}})}}), "labels", Value::map({{"k", "2"}})},
      {"unknown configuration stays unknown", prior({{"count", 3}}), config({{"count", Value::unknown()}}), "count",
       Value::unknown()},
      {"unknown configuration takes no default", Value(), config({{"kind", Value::unknown()}}), "kind",
       Value::unknown()},
      {"new block: defaults and unknown computed", Value(), config({{"row", Value::list({object({{"title", "t"}})})}}),
       "row", Value::list({row("t", 1, Value::unknown())})},
      {"block paired by position keeps its computed value", prior({{"row", Value::list({row("t", 1, "r1")})}}),
       config({{"row", Value::list({object({{"title", "t2"}}), object({{"title", "t3"}, {"width", 5}})})}}), "row",
       Value::list({row("t2", 1, "r1"), row("t3", 5, Value::unknown())})},
      {"block keeps a prior zero", prior({{"row", Value::list({row("t", 1, "r1", "")})}}),
       config({{"row", Value::list({object({{"title", "t"}})})}}), "row", Value::list({row("t", 1, "r1", "")})},
      {"unknown block instance stays unknown", Value(), config({{"row", Value::list({Value::unknown()})}}), "row",
       Value::list({Value::unknown()})},
      {"set blocks pair with the prior instance they equal",
       prior({{"route", Value::set({route("GET", "s1"), route("PUT", "s2")})}}),
       config({{"route", Value::set({object({{"method", "PUT"}}), object({{"method", "GET"}})})}}), "route",
       Value::set({route("GET", "s1"), route("PUT", "s2")})},
      {"a new set block is created", prior({{"route", Value::set({route("GET", "s1"), route("PUT", "s2")})}}),
       config({{"route", Value::set({object({{"method", "GET"}}), object({{"method", "POST"}})})}}), "route",
       Value::set({route("GET", "s1"), route("POST", Value::unknown())})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Plan plan = planResourceChange(widget(), c.prior, c.config);
    EXPECT_TRUE(plan.diagnostics.empty());
    EXPECT_EQ(plan.planned.get(c.attribute), c.planned);
  }
}

TEST(Planning, EnvironmentDefaultsReadTheVariable) {
  ::setenv("PLUGIN_PLAN_TEST_ADDRESS", "from-env", 1);
  EXPECT_EQ(planResourceChange(widget(), Value(), config({})).planned.get("address"), Value("from-env"));
  ::setenv("PLUGIN_PLAN_TEST_ADDRESS", "", 1);
  // A variable set to empty text counts as not set, so the fallback applies.
  EXPECT_EQ(planResourceChange(widget(), Value(), config({})).planned.get("address"), Value("fallback"));
  ::unsetenv("PLUGIN_PLAN_TEST_ADDRESS");

  ResourceDefinition counted;
  counted.schema = withIdAttribute({{"port", integer().optional().envDefault("PLUGIN_PLAN_TEST_PORT", 80)}});
  ::setenv("PLUGIN_PLAN_TEST_PORT", "8080", 1);
  // The text of the variable is read as the attribute's kind, so "8080" plans the integer 8080.
  // This schema has no name attribute, so the configuration comes from object() and not from
  // config(), which would add one.
  EXPECT_EQ(planResourceChange(counted, Value(), object({})).planned.get("port"), Value(8080));
  ::setenv("PLUGIN_PLAN_TEST_PORT", "eighty", 1);
  Plan broken = planResourceChange(counted, Value(), object({}));
  ASSERT_EQ(broken.diagnostics.size(), 1u);
  EXPECT_EQ(broken.diagnostics[0].summary, "environment variable PLUGIN_PLAN_TEST_PORT does not hold a int");
  EXPECT_EQ(broken.diagnostics[0].attribute, Path{"port"});
  ::unsetenv("PLUGIN_PLAN_TEST_PORT");
}

TEST(Planning, RequiresReplaceListsForceNewAttributesThatDiffer) {
  struct Case {
    const char* what;
    Value prior;
    Value config;
    std::vector<Path> replace;
  };
  // The planned value is what gets compared with the prior, not the bare configuration: with prior
  // "OLD" and no service configured, the default "SVC" differs and service is listed. Updates
  // about another attribute therefore give service as "SVC" in the prior, or its path would show
  // up as well. A change inside a block is listed by its full path, here row, index 0, align.
  const Case cases[] = {
      {"force-new attribute changed", prior({{"service", "SVC"}, {"zone", "a"}}), config({{"zone", "b"}}), {{"zone"}}},
      {"force-new attribute unchanged",
       prior({{"service", "SVC"}, {"zone", "a"}, {"note", "n"}}),
       config({{"zone", "a"}, {"note", "m"}}),
       {}},
      {"force-new default differs from the prior", prior({{"service", "OLD"}}), config({}), {{"service"}}},
      {"force-new inside a block",
       prior({{"service", "SVC"}, {"row", Value::list({row("t", 1, "r1", "left")})}}),
       config({{"row", Value::list({object({{"title", "t"}, {"align", "right"}})})}}),
       {{"row", 0, "align"}}},
      {"create replaces nothing", Value(), config({{"zone", "a"}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(planResourceChange(widget(), c.prior, c.config).requiresReplace, c.replace);
  }

  ResourceDefinition noUpdate = widget();
  noUpdate.update = nullptr;
  // Spells out the values the defaults would plan for service, kind and address. Left out, they
  // would differ from the plan and join the list, as changes do without an update function.
  Value before = prior({{"service", "SVC"}, {"kind", "CLASSIC"}, {"address", "fallback"}, {"note", "n"}});
  Plan plan = planResourceChange(noUpdate, before, config({{"note", "m"}, {"count", 2}}));
  EXPECT_THAT(plan.requiresReplace, ::testing::UnorderedElementsAre(Path{"note"}, Path{"count"}));
}

TEST(Planning, NullConfigurationPlansADestroy) {
  Plan plan = planResourceChange(widget(), prior({{"zone", "a"}}), Value());
  EXPECT_TRUE(plan.planned.isNull());
  EXPECT_TRUE(plan.requiresReplace.empty());
  EXPECT_TRUE(plan.diagnostics.empty());
}

TEST(Planning, ApplyingAPlanThenPlanningAgainIsNoChange) {
  // Written differently from what ends up in the state: the target has spaces and the tags are out
  // of order. The second plan must still see no difference.
  Value configured = config({{"target", " t "},
                             {"tags", Value::set({"b", "a"})},
                             {"kind", "classic"},
                             {"row", Value::list({object({{"title", "t"}})})},
                             {"route", Value::set({object({{"method", "GET"}})})}});
  Plan created = planResourceChange(widget(), Value(), configured);
  // What apply would make of it: the computed values become known.
  Value::Entries state = created.planned.asMap().entries();
  // These five entries hold the computed values. The others stay exactly as planned, and inside
  // the row width is still the default 1 and align is null.
  state["id"] = "x1";
  state["group_id"] = "g1";
  state["acl"] = Value::set({});
  state["row"] = Value::list({row("t", 1, "r1")});
  state["route"] = Value::set({route("GET", "s1")});
  Value applied = Value::map(state);

  Plan again = planResourceChange(widget(), applied, configured);
  EXPECT_EQ(again.planned, applied);
  EXPECT_TRUE(again.requiresReplace.empty());
}

TEST(Planning, PlannedInstancesOfABlockShareOneKeysArray) {
  Value rows = Value::list({object({{"title", "a"}}), object({{"title", "b"}}), object({{"title", "c"}})});
  Value routes = Value::set({object({{"method", "GET"}}), object({{"method", "PUT"}})});
  Plan plan = planResourceChange(widget(), Value(), config({{"row", rows}, {"route", routes}}));
  for (const char* name : {"row", "route"}) {
    SCOPED_TRACE(name);
    const auto& planned = plan.planned.get(name).asList();
    // With a single instance the loop would compare it only with itself and prove nothing.
    ASSERT_GE(planned.size(), 2u);
    for (const auto& instance : planned) EXPECT_TRUE(instance.asMap().keys().sameAs(planned[0].asMap().keys()));
  }
  // Row and route have different key names, so one array cannot serve both.
  EXPECT_FALSE(
      plan.planned.get("row").asList()[0].asMap().keys().sameAs(plan.planned.get("route").asList()[0].asMap().keys()));
}

// An exception from the normaliser must not leave planResourceChange; its text ends up behind
// "planning failed: " in one diagnostic.
TEST(Planning, AThrowingNormaliserFailsThePlanWithADiagnostic) {
  ResourceDefinition definition;
  definition.schema = withIdAttribute({{"name", string().optional().stateNormaliser([](const Value&) -> Value {
                                          throw std::runtime_error("bad text");
                                        })}});
  Plan plan = planResourceChange(definition, Value(), object({{"name", "x"}}));
  ASSERT_EQ(plan.diagnostics.size(), 1u);
  EXPECT_EQ(plan.diagnostics[0].summary, "planning failed: bad text");
}

}  // namespace
}  // namespace plugin
