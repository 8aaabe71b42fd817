/*
 * Drives a Dispatcher by method name and JSON params, as a host would, and checks the JSON it
 * answers. Most tests share a fixture with a gadget provider over an in-process store, while the
 * schema and refusal tests also build small providers of their own. Two kinds of failure are kept
 * apart: a request that cannot be served gives an error string, and a failure within a served call
 * gives a normal result with entries in "diagnostics". Resource calls need a successful
 * ConfigureProvider first; after that a plan's state and unknown paths are handed on to apply,
 * whose new state feeds the later calls.
 */
#include "plugin/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gadget_provider.hpp"
#include "json/json.hpp"
#include "wire_json.hpp"

namespace plugin {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// The dispatcher's answer to params given as a tree, read back as one.
template <class D>
std::expected<json, std::string> served(D&& dispatcher, std::string_view method, const json& params) {
  // An error string is passed on untouched, so callers can tell a protocol error from a result
  // that carries diagnostics.
  auto result = dispatcher.handle(method, test_support::WireJson(params));
  if (!result) return std::unexpected(result.error());
  return json::parse(*result);
}

// GoogleTest builds a new fixture for each test, so each starts with an unconfigured dispatcher
// and an empty history of ids; that is why tests can expect the first object to be g-1.
class DispatcherTest : public ::testing::Test {
 protected:
  // For calls that must be served. The message reads result.error() only when the expectation
  // fails, which is the only time there is an error to read; the test then goes on with a null
  // result.
  json call(std::string_view method, const json& params) {
    auto result = served(dispatcher_, method, params);
    EXPECT_TRUE(result.has_value()) << method << ": " << result.error();
    return result.value_or(json());
  }

  // The token contains SECRET so that the lifecycle test can search the log for it. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void configure() {
    json result = call("ConfigureProvider", {{"config", {{"endpoint", "here"}, {"token", "tok-SECRET-1"}}}});
    ASSERT_EQ(result, json::parse(R"({"diagnostics": []})"));
  }

  // Keeps the summaries of errors in their order and drops warnings, for tests that do not care
  // about detail or attribute.
  static json errors(const json& result) {
    json summaries = json::array();
    for (const auto& d : result["diagnostics"]) {
      if (d["severity"] == "error") summaries.push_back(d["summary"]);
    }
    return summaries;
  }

  // Must stay declared before dispatcher_, whose initializer uses it. Tests keep this pointer to
  // change or inspect objects behind the dispatcher's back.
  std::shared_ptr<gadgets::Store> store_ = std::make_shared<gadgets::Store>();
  Dispatcher dispatcher_{gadgets::provider(store_)};
};

TEST_F(DispatcherTest, WhatCannotBeServedIsAProtocolError) {
  struct Case {
    const char* method;
    json params;
    const char* message;
  };
  const json widget = {{"type", "gadget_widget"}};
  // Each row breaks one thing, so the message shows which check answered. Resource and data source
  // types are looked up apart: gadget_widget is a known resource and still an unknown data source.
  // A missing "type" and one of the wrong kind share a message, while an absent "prior_state"
  // differs from a null one, which is valid and means there is no object yet.
  const Case cases[] = {
      {"Frobnicate", json::object(), "unknown method \"Frobnicate\""},
      {"Shutdown", json::object(), "unknown method \"Shutdown\""},
      {"GetSchema", json::array(), "params of GetSchema must be an object"},
      {"PlanResourceChange",
       {{"type", "gadget_nope"}, {"prior_state", nullptr}, {"config", json::object()}},
       "unknown resource type \"gadget_nope\""},
      {"ReadDataSource",
       {{"type", "gadget_widget"}, {"config", json::object()}},
       "unknown data source type \"gadget_widget\""},
      {"ValidateResourceConfig", json::object(), "params \"type\" must be a string"},
      {"ApplyResourceChange", {{"type", 5}}, "params \"type\" must be a string"},
      {"PlanResourceChange", {{"type", "gadget_widget"}, {"config", json::object()}}, "params lack \"prior_state\""},
      {"ValidateResourceConfig",
       {{"type", "gadget_widget"}, {"config", "name=x"}},
       "params \"config\" must be an object or null"},
      {"PlanResourceChange",
       {{"type", "gadget_widget"},
        {"prior_state", nullptr},
        {"config", json::object()},
        {"config_unknown", json::parse(R"([["name", 1.5]])")}},
       "params \"config_unknown\": a path must be an array of strings and integers"},
      {"ImportResourceState", widget, "params \"id\" must be a string"},
      {"ConfigureProvider", json::object(), "params lack \"config\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto result = served(dispatcher_, c.method, c.params);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST_F(DispatcherTest, ResourceCallsBeforeConfigureFailWithADiagnostic) {
  const std::string notConfigured = "the provider is not configured: ConfigureProvider has not succeeded";
  json state = {{"id", "g-1"}, {"name", "w"}};
  // Compares the whole answer to pin its shape: even a failed plan carries planned_state,
  // planned_unknown and requires_replace, here as the null prior state and two empty arrays.
  EXPECT_EQ(call("PlanResourceChange",
                 {{"type", "gadget_widget"}, {"prior_state", nullptr}, {"config", {{"name", "w"}}}}),
            json({{"planned_state", nullptr},
                  {"planned_unknown", json::array()},
                  {"requires_replace", json::array()},
                  {"diagnostics",
                   {{{"severity", "error"}, {"summary", notConfigured}, {"detail", ""}, {"attribute", nullptr}}}}}));
  EXPECT_EQ(errors(call("ApplyResourceChange",
                        {{"type", "gadget_widget"}, {"prior_state", state}, {"planned_state", nullptr}})),
            json({notConfigured}));
  // The state comes back unchanged rather than null, since a null new state would tell the host
  // that the object is gone.
  EXPECT_EQ(call("ReadResource", {{"type", "gadget_widget"}, {"state", state}})["new_state"], state);
  EXPECT_EQ(errors(call("ImportResourceState", {{"type", "gadget_widget"}, {"id", "g-1"}})), json({notConfigured}));
  EXPECT_EQ(errors(call("ReadDataSource", {{"type", "gadget_lookup"}, {"config", {{"name", "n"}}}})),
            json({notConfigured}));

  // Validation needs no configured provider, and a failed configure leaves it unconfigured.
  EXPECT_EQ(call("ValidateResourceConfig", {{"type", "gadget_widget"}, {"config", {{"name", "w"}}}}),
            json::parse(R"({"diagnostics": []})"));
  // The configure callback's failure arrives as a diagnostic, with the provider's own prefix
  // before the reason.
  EXPECT_EQ(errors(call("ConfigureProvider", {{"config", {{"endpoint", "unreachable"}}}})),
            json({"failed to configure gadgets: unreachable"}));
  EXPECT_EQ(errors(call("ReadResource", {{"type", "gadget_widget"}, {"state", state}})), json({notConfigured}));
}

// A call that cannot go on answers with the state it was sent, in the bytes the host's
// library writes for what it read: names sorted, the last of a repeated one, its number forms.
TEST_F(DispatcherTest, AStateThatCannotBeUsedComesBackAsTheHostsLibraryWritesIt) {
  const std::string state = R"({"name": "w", "id": "g-1", "name": "v", "size": -0, "zone": "\u00e9\/<",)"
                            R"( "part": [{"weight": 1E2, "label": "x"}], "retired": 1.50})";
  // Written compactly, without escaping non-ASCII characters, and with invalid UTF-8 replaced
  // instead of throwing. For this input the name is "v", the weight 100.0 and retired 1.5.
  const std::string written = json::parse(state).dump(-1, ' ', false, json::error_handler_t::replace);
  // Left open after the diagnostics array, so each row appends its own remaining members. The
  // sorted order puts "diagnostics" ahead of both "new_state" and "planned_state".
  const std::string notConfigured =
      R"({"diagnostics":[{"attribute":null,"detail":"","severity":"error","summary":"the provider is not )"
      R"(configured: ConfigureProvider has not succeeded"}],)";
  struct Case {
    const char* method;
    std::string params;
    std::string answer;
  };
  const Case cases[] = {
      {"PlanResourceChange", R"({"type": "gadget_widget", "config": {"name": "w"}, "prior_state": )" + state + "}",
       notConfigured + R"("planned_state":)" + written + R"(,"planned_unknown":[],"requires_replace":[]})"},
      {"ApplyResourceChange", R"({"type": "gadget_widget", "planned_state": null, "prior_state": )" + state + "}",
       notConfigured + R"("new_state":)" + written + "}"},
      {"ReadResource", R"({"type": "gadget_widget", "state": )" + state + "}",
       notConfigured + R"("new_state":)" + written + "}"},
  };
  for (const auto& c : cases) {
    // Parses the text directly instead of going through served(), whose tree would already have
    // dropped the repeated name and normalized the numbers. The leading :: is needed because json
    // here names the nlohmann type.
    auto document = std::make_shared<const ::json::Document>(*::json::readDocument(c.params));
    auto answer = dispatcher_.handle(c.method, Params(document, document->root()));
    ASSERT_TRUE(answer.has_value()) << c.method;
    // Compares text, as equality of parsed trees would not see member order or the form of a
    // number.
    EXPECT_EQ(*answer, c.answer) << c.method;
  }
}

TEST_F(DispatcherTest, GetSchemaDescribesEveryAttributeAndBlock) {
  // Answered without configure(): the schema does not depend on a configured provider.
  json schema = call("GetSchema", json::object());
  // A const reference, on which [] must not be used for a missing name. Absent members are
  // therefore tested with contains() below.
  const json& widget = schema["resources"]["gadget_widget"];
  EXPECT_EQ(widget["version"], 0);
  EXPECT_EQ(widget["attributes"]["id"],
            json::parse(R"({"type": "string", "required": false, "optional": false, "computed": true,
                            "sensitive": false, "force_new": false,
                            "description": "The identifier of the object."})"));
  EXPECT_EQ(widget["attributes"]["name"]["description"], "Name of the gadget");
  EXPECT_EQ(widget["attributes"]["size"]["default"], 1);
  EXPECT_EQ(widget["attributes"]["secret"]["sensitive"], true);
  EXPECT_EQ(widget["attributes"]["zone"]["force_new"], true);
  EXPECT_EQ(widget["blocks"]["part"],
            json::parse(R"({"nesting": "list", "required": false, "min_items": 0, "max_items": 3,
                            "attribute_form": true, "description": "",
                            "block": {"attributes": {
                              "label": {"type": "string", "required": true, "optional": false, "computed": false,
                                        "sensitive": false, "force_new": false, "description": ""},
                              "weight": {"type": "float", "required": false, "optional": true, "computed": false,
                                         "sensitive": false, "force_new": false, "description": ""}},
                              "blocks": {}}})"));
  // Only fixed defaults are shown as values; an environment default names its variable.
  const json& provider = schema["provider"];
  EXPECT_EQ(provider["version"], 0);
  // The variable's name is given in default_env in place of a value, so nothing read from the
  // environment enters the schema.
  EXPECT_FALSE(provider["attributes"]["endpoint"].contains("default"));
  EXPECT_EQ(provider["attributes"]["endpoint"]["default_env"], "GADGET_TEST_ENDPOINT");
  EXPECT_EQ(provider["attributes"]["retries"]["default"], 3);
  EXPECT_FALSE(provider["attributes"].contains("id"));
  EXPECT_EQ(schema["data_sources"]["gadget_lookup"]["attributes"]["id"]["computed"], true);

  // A type carries its summary, and a resource whether it can be imported; the provider's
  // block and nested blocks carry neither.
  EXPECT_EQ(widget["description"], "A gadget kept in the store.");
  EXPECT_EQ(widget["importable"], true);
  EXPECT_EQ(schema["data_sources"]["gadget_lookup"]["description"], "");
  EXPECT_FALSE(schema["data_sources"]["gadget_lookup"].contains("importable"));
  EXPECT_FALSE(provider.contains("description"));
  EXPECT_FALSE(widget["blocks"]["part"]["block"].contains("importable"));
  // A definition with nothing set shows the defaults: the resource is still listed, with
  // importable false rather than left out, while import_identifier is omitted.
  json plain = served(Dispatcher(ProviderDefinition{.resources = {{"plain", ResourceDefinition{}}}}), "GetSchema",
                      json::object())
                   .value();
  EXPECT_EQ(plain["resources"]["plain"]["importable"], false);
  EXPECT_FALSE(plain["resources"]["plain"].contains("import_identifier"));
  json named = served(Dispatcher(ProviderDefinition{
                          .resources = {{"named", ResourceDefinition{.importById = true,
                                                                     .importIdentifier = {.description = "its name",
                                                                                          .example = "n-1"},
                                                                     .schemaVersion = 2}}}}),
                      "GetSchema", json::object())
                   .value();
  EXPECT_EQ(named["resources"]["named"]["import_identifier"],
            json::parse(R"({"description": "its name", "example": "n-1"})"));
  EXPECT_EQ(named["resources"]["named"]["version"], 2) << "the version of the form of its state";

  json typed = served(Dispatcher(
                          ProviderDefinition{.schema = {{"ports", setOf(Kind::Int)}, {"env", mapOf(Kind::String)}}}),
                      "GetSchema", json::object())
                   .value()["provider"]["attributes"];
  // A collection is written as a pair of its nesting and element kind, where a scalar such as id
  // has just a string.
  EXPECT_EQ(typed["ports"]["type"], json::parse(R"(["set", "int"])"));
  EXPECT_EQ(typed["env"]["type"], json::parse(R"(["map", "string"])"));

  // What a reader is told: a default made by a function, the values and keys allowed, bounds.
  json told = served(Dispatcher(ProviderDefinition{
                         .schema = {{"kind", plugin::string()
                                                 .required()
                                                 .defaultFunc([] { return Value("A"); })
                                                 .allowedValues({"A", "B"})
                                                 .anyCase()},
                                    {"levels", mapOf(Kind::String).optional().allowedKeys({"low", "high"})},
                                    {"minutes", integer().optional().atLeast(1).atMost(60)},
                                    {"ratio", floating().optional().atMost(0.5)},
                                    {"floor", integer().optional().distinctZero()}}}),
                     "GetSchema", json::object())
                  .value()["provider"]["attributes"];
  // The function would yield "A", but the schema gives only the flag and no "default", so a reader
  // cannot take the value for a fixed one.
  EXPECT_EQ(told["kind"]["default_func"], true);
  EXPECT_FALSE(told["kind"].contains("default"));
  EXPECT_EQ(told["kind"]["allowed_values"], json::parse(R"(["A", "B"])"));
  EXPECT_EQ(told["kind"]["allowed_any_case"], true);
  EXPECT_EQ(told["levels"]["allowed_keys"], json::parse(R"(["low", "high"])"));
  // A restriction on the keys of a map must not be reported as one on its values.
  EXPECT_FALSE(told["levels"].contains("allowed_values"));
  EXPECT_FALSE(told["levels"].contains("allowed_any_case"));
  // Compares dumped text because the library treats 1 and 1.0 as equal; an integer attribute's
  // bounds must be written as integers.
  EXPECT_EQ(told["minutes"]["minimum"].dump() + " " + told["minutes"]["maximum"].dump(), "1 60");
  EXPECT_EQ(told["ratio"]["maximum"], 0.5);
  EXPECT_FALSE(told["ratio"].contains("minimum"));
  EXPECT_FALSE(typed["ports"].contains("default_func"));
  EXPECT_EQ(told["floor"]["distinct_zero"], true);
  EXPECT_FALSE(told["kind"].contains("distinct_zero"));
}

TEST_F(DispatcherTest, AResourceFromCreateToDestroy) {
  ::testing::internal::CaptureStderr();
  configure();
  // The second marked value sits in a sensitive attribute, beside the token that configure()
  // sends.
  const json config = {{"name", "w"}, {"secret", "sec-SECRET-2"}, {"part", {{{"label", "a"}}}}};
  json validated = call("ValidateResourceConfig", {{"type", "gadget_widget"}, {"config", config}});
  EXPECT_EQ(validated["diagnostics"], json::array());

  json plan = call("PlanResourceChange", {{"type", "gadget_widget"}, {"prior_state", nullptr}, {"config", config}});
  // The size 1 comes from the schema's default. Null has two meanings here: id and serial are null
  // because they are not known until apply, zone and weight because nobody set them. Only
  // planned_unknown tells them apart.
  EXPECT_EQ(plan["planned_state"], json::parse(R"({"id": null, "name": "w", "size": 1, "serial": null,
      "secret": "sec-SECRET-2", "zone": null, "part": [{"label": "a", "weight": null}]})"));
  // A path is an array of steps, and json({"id"}) builds the one-step path ["id"]. The order of
  // the paths is not promised, hence the unordered match.
  EXPECT_THAT(plan["planned_unknown"], ::testing::UnorderedElementsAre(json({"id"}), json({"serial"})));
  EXPECT_EQ(plan["diagnostics"], json::array());

  // The planned state and its unknown paths travel together; without the paths the null id and
  // serial would read as plain nulls.
  json applied = call("ApplyResourceChange", {{"type", "gadget_widget"},
                                              {"prior_state", nullptr},
                                              {"planned_state", plan["planned_state"]},
                                              {"planned_unknown", plan["planned_unknown"]},
                                              {"config", config}});
  EXPECT_EQ(applied["diagnostics"], json::array());
  json state = applied["new_state"];
  EXPECT_EQ(state["id"], "g-1");
  EXPECT_EQ(state["serial"], "serial-g-1");

  // Planning the applied state against the same config must settle: nothing changes and the
  // computed values stay known, so the host sees no difference.
  json same = call("PlanResourceChange", {{"type", "gadget_widget"}, {"prior_state", state}, {"config", config}});
  EXPECT_EQ(same["planned_state"], state);
  EXPECT_EQ(same["planned_unknown"], json::array());

  // Secret and part are dropped as well, yet only zone is listed, because it alone among the
  // changed attributes forces a new object. The null zone becoming "b" counts as a change.
  json moved = call("PlanResourceChange",
                    {{"type", "gadget_widget"}, {"prior_state", state}, {"config", {{"name", "w"}, {"zone", "b"}}}});
  EXPECT_EQ(moved["requires_replace"], json::parse(R"([["zone"]])"));

  // Changes the object in the store without a call to the dispatcher, so the read must take the
  // name from there and not from the state it was sent.
  store_->rename("g-1", "renamed");
  json read = call("ReadResource", {{"type", "gadget_widget"}, {"state", state}});
  EXPECT_EQ(read["new_state"]["name"], "renamed");

  json imported = call("ImportResourceState", {{"type", "gadget_widget"}, {"id", "g-1"}});
  EXPECT_EQ(imported["state"]["name"], "renamed");
  // An id with no object is an error diagnostic of a served call, not a protocol error.
  EXPECT_EQ(errors(call("ImportResourceState", {{"type", "gadget_widget"}, {"id", "g-9"}})),
            json({"cannot import: no object has the id g-9"}));

  // A null config asks for destruction, and the null planned state is what makes the next apply a
  // delete.
  json destroy = call("PlanResourceChange", {{"type", "gadget_widget"}, {"prior_state", state}, {"config", nullptr}});
  EXPECT_TRUE(destroy["planned_state"].is_null());
  json deleted =
      call("ApplyResourceChange",
           {{"type", "gadget_widget"}, {"prior_state", state}, {"planned_state", nullptr}, {"config", nullptr}});
  // After a delete, a null new state together with empty diagnostics reports success; the store is
  // then checked directly.
  EXPECT_EQ(deleted, json::parse(R"({"new_state": null, "diagnostics": []})"));
  EXPECT_FALSE(store_->find("g-1").has_value());

  json lookup = call("ReadDataSource", {{"type", "gadget_lookup"}, {"config", {{"name", "n"}}}});
  EXPECT_EQ(lookup["state"],
            json::parse(R"({"id": "lookup-n", "name": "n", "kind": "plain", "serial": "plain-serial"})"));

  // Ends the capture begun at the top of the test, so the text covers the calls from configure to
  // lookup.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[DEBUG] plugin: PlanResourceChange gadget_widget"));
  // Both the provider token and the resource secret contain this word, so one search covers them.
  // The preceding check matters too: an empty log would pass this one.
  EXPECT_THAT(log, Not(HasSubstr("SECRET")));
}

TEST_F(DispatcherTest, FailuresInsideACallAreDiagnostics) {
  configure();
  // The name "explode" is valid as far as planning goes; the provider throws only when the object
  // is created.
  json plan = call("PlanResourceChange",
                   {{"type", "gadget_widget"}, {"prior_state", nullptr}, {"config", {{"name", "explode"}}}});
  json applied = call("ApplyResourceChange", {{"type", "gadget_widget"},
                                              {"prior_state", nullptr},
                                              {"planned_state", plan["planned_state"]},
                                              {"planned_unknown", plan["planned_unknown"]}});
  // The exception is caught and becomes a diagnostic with its text, and the new state stays null
  // because nothing was created.
  EXPECT_EQ(applied, json::parse(R"({"new_state": null, "diagnostics": [{"severity": "error",
      "summary": "create failed with an exception: boom", "detail": "", "attribute": null}]})"));

  json wrong = call("PlanResourceChange", {{"type", "gadget_widget"},
                                           {"prior_state", nullptr},
                                           {"config", {{"name", "w"}, {"size", "big"}}}});
  // The diagnostic points at the attribute by path, here ["size"], besides naming it in its text.
  EXPECT_EQ(wrong["diagnostics"][0]["attribute"], json({"size"}));
  EXPECT_EQ(wrong["diagnostics"][0]["summary"], "attribute \"size\" must be int");

  // Three independent mistakes are reported in one answer: no name, four parts where three are
  // allowed, and the last part, at index 3, without its label. Checking does not stop at the
  // first.
  json invalid = call("ValidateResourceConfig",
                      {{"type", "gadget_widget"},
                       {"config", json::parse(R"({"part": [{"label": "a"}, {"label": "b"}, {"label": "c"}, {}]})")}});
  EXPECT_THAT(errors(invalid), ::testing::UnorderedElementsAre("missing required attribute \"name\"",
                                                               "attribute \"part\" takes at most 3 items, got 4",
                                                               "missing required attribute \"part[3].label\""));
  // Name is null in the config but listed as unknown, so it counts as set to a value still to come
  // and not as missing.
  json unknownName = call("ValidateResourceConfig",
                          {{"type", "gadget_widget"}, {"config", {{"name", nullptr}}}, {"config_unknown", {{"name"}}}});
  EXPECT_EQ(unknownName["diagnostics"], json::array());
}

TEST_F(DispatcherTest, ConcurrentCallsShareTheMetaValue) {
  configure();
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Takes t by value, since the loop changes it while the threads run; the rest is shared by
    // reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        json config = {{"name", std::to_string(t) + "-w"}};
        // Uses served() and counts mismatches in an atomic instead of recording a test failure
        // from each thread.
        auto plan = served(dispatcher_, "PlanResourceChange",
                           {{"type", "gadget_widget"}, {"prior_state", nullptr}, {"config", config}});
        auto applied = served(dispatcher_, "ApplyResourceChange",
                              {{"type", "gadget_widget"},
                               {"prior_state", nullptr},
                               {"planned_state", (*plan)["planned_state"]},
                               {"planned_unknown", (*plan)["planned_unknown"]}});
        if (!applied || !(*applied)["diagnostics"].empty() || (*applied)["new_state"]["name"] != config["name"])
          ++failures;
        // One thread configures again after each of its 25 creates, so the meta value is replaced
        // while other threads are in calls that use it.
        if (t == 0) (void)served(dispatcher_, "ConfigureProvider", {{"config", {{"endpoint", "here"}}}});
      }
    });
  }
  // Joins before the counter and the store are read, so the checks see finished work.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Eight threads creating 25 objects each make 200; the id g-200 exists only if no number was
  // lost or handed out twice.
  EXPECT_TRUE(store_->find("g-200").has_value());
}

// A host may plan or apply without having validated: what validation refuses is refused
// there too, in its words and at its place, and no callback runs. Its warnings are the
// validation call's to give.
TEST(DispatcherRefusals, PlanAndApplyRefuseWhatValidationRefusesAndRunNoCallback) {
  // Counts runs across create, read, update and remove, which share one callback; it has to
  // outlive the dispatcher, which holds a reference to it through that callback.
  int calls = 0;
  // Splits the range in three: below 0 is an error, 0 to 9 passes silently and above 9 gives a
  // warning, so -1, 1 and 12 in the test reach each branch.
  auto sized = [](const Value& value, const std::string& name) {
    ValidationResult result;
    if (value.asInt() < 0) result.errors.push_back(name + " must not be negative");
    if (value.asInt() > 9) result.warnings.push_back(name + " is large");
    return result;
  };
  // Does what a working create or update must, setting the id and the computed serial, so the
  // accepted apply at the end can succeed.
  ResourceCallback callback = [&calls](ResourceHandle& handle, const Meta&) -> base::Status {
    ++calls;
    handle.assignId("w-1");
    return handle.store("serial", "s");
  };
  Dispatcher dispatcher(ProviderDefinition{
      .resources = {{"checked", ResourceDefinition{.schema = {{"size", integer().optional().validator(sized)},
                                                              {"serial", string().computed()}},
                                                   .create = callback,
                                                   .read = callback,
                                                   .update = callback,
                                                   .remove = callback}}},
      .configure = [](ResourceHandle&) -> base::Result<Meta> { return Meta::of(0); }});
  // Needed before the refusals: an unconfigured provider would fail plan and apply for another
  // reason and also run no callback.
  ASSERT_EQ(served(dispatcher, "ConfigureProvider", {{"config", json::object()}}).value()["diagnostics"],
            json::array());
  // value() throws on a protocol error, which fails the test instead of letting it go on with an
  // empty result.
  auto call = [&](std::string_view method, const json& params) { return served(dispatcher, method, params).value(); };

  // One expected diagnostic serves validation, plan and apply, which proves that the three agree
  // in severity, text and path.
  const json refusal = {{"severity", "error"},
                        {"summary", "size must not be negative"},
                        {"detail", ""},
                        {"attribute", {"size"}}};
  const json negative = {{"size", -1}};
  EXPECT_EQ(call("ValidateResourceConfig", {{"type", "checked"}, {"config", negative}})["diagnostics"],
            json::array({refusal}));
  const json existing = {{"id", "w-1"}, {"size", 1}, {"serial", "s"}};
  // The null prior makes the calls a create, the existing object an update; both ways must refuse.
  for (const json& prior : {json(), existing}) {
    SCOPED_TRACE(prior.dump());
    json plan = call("PlanResourceChange", {{"type", "checked"}, {"prior_state", prior}, {"config", negative}});
    EXPECT_EQ(plan["diagnostics"], json::array({refusal}));
    // A refused plan proposes no change: it answers with the prior state, which is null for a
    // create, and not with the size -1.
    EXPECT_EQ(plan["planned_state"], prior);
    // Computed values in a planned state are no mistake; the refused value is.
    json planned = {{"id", prior.is_null() ? json() : json("w-1")},
                    {"size", -1},
                    {"serial", prior.is_null() ? json() : json("s")}};
    // Sends no config, so the refusal has to come from the planned state itself. On a create, id
    // and serial are null and listed as unknown, as a plan would leave them.
    json applied = call("ApplyResourceChange",
                        {{"type", "checked"},
                         {"prior_state", prior},
                         {"planned_state", planned},
                         {"planned_unknown", prior.is_null() ? json{{"id"}, {"serial"}} : json::array()}});
    EXPECT_EQ(applied["diagnostics"], json::array({refusal}));
    EXPECT_EQ(applied["new_state"], prior);
  }
  // Neither the plans nor the applies of the two rounds got as far as a callback.
  EXPECT_EQ(calls, 0);

  const json large = {{"size", 12}};
  // A size of 12 is above 9 and so valid with one warning, which only this call reports.
  EXPECT_EQ(call("ValidateResourceConfig", {{"type", "checked"}, {"config", large}})["diagnostics"].size(), 1u);
  json plan = call("PlanResourceChange", {{"type", "checked"}, {"prior_state", existing}, {"config", large}});
  EXPECT_EQ(plan["diagnostics"], json::array()) << "the warning is validation's";
  json applied = call("ApplyResourceChange", {{"type", "checked"},
                                              {"prior_state", existing},
                                              {"planned_state", plan["planned_state"]},
                                              {"planned_unknown", plan["planned_unknown"]}});
  EXPECT_EQ(applied["diagnostics"], json::array());
  EXPECT_EQ(applied["new_state"], json({{"id", "w-1"}, {"size", 12}, {"serial", "s"}}));
  // Just the last apply ran a callback, the update; validating and planning size 12 added none.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace plugin
