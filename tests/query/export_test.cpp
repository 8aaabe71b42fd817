// orvant-query export against the sandbox: objects made by hand through the REST API are
// adopted by the development host, and the next plan says "No changes."
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "provider/provider.hpp"
#include "provider/types.hpp"
#include "query/export.hpp"
#include "query/export_config.hpp"
#include "query_fixture.hpp"

namespace query_test {
namespace {

using nlohmann::json;

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, just as an empty file does.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Carries the steps of an adoption: create puts objects into the service, exportTo writes a
// configuration for them, and devhost applies or plans that configuration. The last two meet in
// the folder out(), so an export has to come before devhost.
class Export : public SandboxRun {
 public:
  // Makes an object the way a person does, not through the plug-in; its "response".
  json create(const std::string& path, const json& body) const {
    httplib::SSLClient client("127.0.0.1", server->port());
    // The server's own certificate is given as the authority to trust, since the client checks the
    // certificate of the connection.
    client.set_ca_cert_path(server->certificatePath().string());
    auto answer = client.Post(path, {{"Authorization", std::string("Bearer ") + kToken}}, body.dump(),
                              "application/json");
    // A status other than 200 fails the test but does not stop it. A missing answer alone returns
    // null here, and an answer object without "response" gives null below.
    EXPECT_TRUE(answer && answer->status == 200) << path << ": " << (answer ? answer->body : "no answer");
    if (!answer) return nullptr;
    return json::parse(answer->body, nullptr, false).value("response", json());
  }

  // The identifier of the service's own group of every user.
  std::string everyoneGroup() const {
    httplib::SSLClient client("127.0.0.1", server->port());
    client.set_ca_cert_path(server->certificatePath().string());
    // The extra braces round the condition make "query" an array that holds one object.
    json search = {{"query", {{{"key", "name"}, {"value", "Everyone"}, {"matchingMethod", "EXACT"}}}},
                   {"limit", 10},
                   {"offset", 0}};
    auto answer = client.Post("/api/v2/search/usergroup", {{"Authorization", std::string("Bearer ") + kToken}},
                              search.dump(), "application/json");
    if (!answer) return "";
    json items = json::parse(answer->body, nullptr, false)["response"]["items"];
    // Unless exactly one group matches, the result is an empty string.
    return items.size() == 1 ? items[0].value("id", "") : "";
  }

  // Every export of a test writes to this one folder, and the development host keeps its state
  // beside the configuration. A later export therefore meets the files of the earlier one.
  std::filesystem::path out() const { return folder / "adopted"; }

  host::Finished exportTo(std::vector<std::string> flags = {}) const {
    std::vector<std::string> arguments{"export", "-out", out().string()};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return run(arguments);
  }

  // Callers pass the command and its own flags; the configuration and state paths are added here.
  // Because the state path stays the same, a plan after an apply starts from what that apply
  // recorded. The variables are added to the environment of this one run, which is how a secret
  // reaches it.
  host::Finished devhost(std::vector<std::string> arguments, const std::vector<std::string>& variables = {}) const {
    arguments.insert(arguments.end(),
                     {"-config", (out() / "main.json").string(), "-state", (out() / "state.json").string()});
    auto env = environment();
    env.insert(env.end(), variables.begin(), variables.end());
    auto finished = host::runToExit(ORVANT_DEVHOST_BINARY, arguments, env, std::chrono::seconds(120));
    if (!finished) {
      ADD_FAILURE() << finished.error().message;
      return {};
    }
    return std::move(*finished);
  }

  // A missing or broken main.json gives a discarded value instead of an exception.
  json exported() const { return json::parse(readFile(out() / "main.json"), nullptr, false); }
};

// Stored in the service by makeAccount and handed to the development host through a variable. The
// first test then searches the written files and the printed output for this text.
const std::string kSecret = "nr-secret-4711";

// One object of every listable type, made in the sandbox directly.
struct Account {
  std::string targetId, alertId, thresholdId, groupId, everyoneId, dashboardId;
};

// The order of the calls matters, because later objects hold identifiers the service gave to
// earlier ones: the alerts need the target, the user needs both groups, and the dashboard's access
// list needs the new group. These references are what export must turn into expressions between
// resources.
Account makeAccount(const Export& test) {
  Account account;
  json target = test.create("/api/v2/notificant", {{"title", "Ops hook"},
                                                   {"description", "Posts to the ops channel"},
                                                   {"triggers", {"ALERT_OPENED", "ALERT_RESOLVED"}},
                                                   {"template", "{}"},
                                                   {"method", "WEBHOOK"},
                                                   {"recipient", "https://hooks.example.com/ops"},
                                                   {"contentType", "application/json"}});
  account.targetId = target.value("id", "");
  account.alertId = test.create("/api/v2/alert", {{"name", "CPU high"},
                                                  {"condition", "ts(cpu) > 80"},
                                                  {"minutes", 5},
                                                  {"severity", "WARN"},
                                                  {"target", account.targetId},
                                                  {"tags", {{"customerTags", {"prod"}}}}})
                        .value("id", "");
  // Here the identifier stands behind the prefix "target:", so export has to replace a part of a
  // string, where the first alert's target is the identifier alone. The empty tag list keeps this
  // alert out of the "-tag prod" case further down.
  account.thresholdId = test.create("/api/v2/alert",
                                    {{"name", "Disk full"},
                                     {"alertType", "THRESHOLD"},
                                     {"conditions", {{"severe", "ts(disk) > 95"}, {"warn", "ts(disk) > 85"}}},
                                     {"targets", {{"severe", "target:" + account.targetId}}},
                                     {"minutes", 10},
                                     {"tags", {{"customerTags", json::array()}}}})
                            .value("id", "");
  test.create("/api/v2/derivedmetric", {{"name", "cpu.rate"},
                                        {"query", "rate(ts(cpu))"},
                                        {"minutes", 5},
                                        {"tags", {{"customerTags", {"prod"}}}}});
  // The user is put in this group as well as in the new one, which gives export a reference to a
  // group it does not write as a resource.
  account.everyoneId = test.everyoneGroup();
  account.groupId =
      test.create("/api/v2/usergroup", {{"name", "Ops team"}, {"description", "Who is on call"}}).value("id", "");
  test.create("/api/v2/user", {{"emailAddress", "ann@example.com"},
                               {"groups", {"dashboard_management"}},
                               {"userGroups", {account.groupId, account.everyoneId}}});
  test.create("/api/v2/role",
              {{"name", "Responders"}, {"description", "Acknowledge alerts"}, {"permissions", {"alerts_management"}}});
  // The example holds the dashboard as a string of JSON inside a JSON file, so it takes two parses
  // to reach the dashboard itself.
  json example = json::parse(readFile(ORVANT_DASHBOARD_JSON_EXAMPLE));
  json dashboard = json::parse(
      example["resource"]["orvant_dashboard_json"]["web"]["dashboard_json"].get<std::string>());
  dashboard["acl"] = {{"canView", {account.groupId}}, {"canModify", json::array()}};
  // The query builder's own state is a member no resource reads: with it, the dashboard
  // would be skipped rather than adopted.
  for (auto& section : dashboard["sections"]) {
    for (auto& row : section["rows"]) {
      for (auto& chart : row["charts"]) {
        for (auto& source : chart["sources"]) source.erase("querybuilderSerialization");
      }
    }
  }
  // Settings made zero or false by hand are settings too, which the configuration must keep.
  dashboard["sections"][0]["rows"][0]["charts"][0]["chartSettings"]["min"] = 0;
  dashboard["sections"][0]["rows"][0]["charts"][0]["chartSettings"]["showHosts"] = false;
  account.dashboardId = test.create("/api/v2/dashboard", dashboard).value("id", "");
  test.create("/api/v2/cloudintegration",
              {{"name", "New Relic prod"}, {"service", "NEWRELIC"}, {"newRelic", {{"apiKey", kSecret}}}});
  return account;
}

// Goes through the whole adoption in order: export, a second export to compare bytes, an apply
// without the secret, an apply with it, and a plan. Each step works on the files the earlier ones
// left in out().
TEST_F(Export, AnAccountMadeByHandIsAdoptedInThreeCommandsAndTheNextPlanHasNoChanges) {
  Account account = makeAccount(*this);
  auto exported1 = exportTo();
  ASSERT_EQ(exported1.status, 0) << exported1.standardError;
  EXPECT_EQ(exported1.standardError, "") << "no progress when standard error is no terminal";
  // The nine are one target, two alerts, and one each of derived metric, user group, user, role,
  // dashboard and cloud integration, which makes eight types. The one skipped is the group
  // "Everyone".
  EXPECT_EQ(exported1.standardOutput, "exported 9 objects of 8 types; 1 skipped, see skipped.txt\n");
  std::string first = readFile(out() / "main.json");

  json config = exported();
  json resources = config["resource"];
  EXPECT_EQ(resources["orvant_alert"]["cpu_high"]["target"], "${orvant_alert_target.ops_hook.id}");
  EXPECT_EQ(resources["orvant_alert"]["disk_full"]["threshold_targets"]["severe"],
            "target:${orvant_alert_target.ops_hook.id}");
  EXPECT_EQ(resources["orvant_dashboard"]["web_tier"]["can_view"], json({"${orvant_user_group.ops_team.id}"}));
  // Arrays compare in order. The user was created with the new group first and "Everyone" second,
  // and the expected list has them the other way round.
  EXPECT_EQ(resources["orvant_user"]["ann_example_com"]["user_groups"],
            json({"${data.orvant_default_user_group.everyone.group_id}", "${orvant_user_group.ops_team.id}"}))
      << resources["orvant_user"].dump();
  // The group "Everyone" is not adopted but looked up: its data block has an empty body, and the
  // user above refers to its group_id.
  EXPECT_EQ(config["data"], json({{"orvant_default_user_group", {{"everyone", json::object()}}}}));
  EXPECT_EQ(resources["orvant_dashboard"]["web_tier"]["section"].size(), 2u);
  json setting = resources["orvant_dashboard"]["web_tier"]["section"][0]["row"][0]["chart"][0]["chart_setting"][0];
  // This and the next check look at the zero and the false that makeAccount set by hand. A writer
  // that dropped default values would lose both.
  EXPECT_EQ(setting["min"], 0.0) << setting.dump();
  EXPECT_EQ(setting["show_hosts"], false) << setting.dump();
  EXPECT_FALSE(setting.contains("max")) << "what the service does not hold is left out";
  EXPECT_FALSE(resources["orvant_dashboard"]["web_tier"]["parameter_details"].empty())
      << resources["orvant_dashboard"]["web_tier"].dump();
  const std::string variable = "cloud_integration_newrelic_new_relic_prod_api_key";
  EXPECT_EQ(resources["orvant_cloud_integration_newrelic"]["new_relic_prod"]["api_key"], "${var." + variable + "}");
  // The whole file is compared: one line for one secret, with the variable's name, a tab, and the
  // attribute and resource that use it.
  EXPECT_EQ(readFile(out() / "variables.txt"),
            "PLINTHAR_VAR_" + variable + "\tapi_key of orvant_cloud_integration_newrelic.new_relic_prod\n");
  EXPECT_NE(readFile(out() / "skipped.txt").find("\"Everyone\": the service's own group"), std::string::npos);
  json imports = config["import"];
  EXPECT_EQ(imports.size(), 9u);
  // The import block must carry the identifier the service gave, joined to the address made from
  // the name. For the alert "CPU high" that address is orvant_alert.cpu_high.
  EXPECT_NE(std::ranges::find(imports, json({{"to", "orvant_alert.cpu_high"}, {"id", account.alertId}})), imports.end())
      << imports.dump();

  // The same account gives the same bytes.
  ASSERT_EQ(exportTo().status, 0);
  // Files are compared as bytes, so a change in the order of objects or members between two
  // exports fails here, even if the JSON means the same.
  EXPECT_EQ(readFile(out() / "main.json"), first);

  // Comes before the apply that has the secret and uses the same state path, so the later count of
  // 9 imported also has to hold after this failed run.
  auto unset = devhost({"apply"});
  EXPECT_EQ(unset.status, 1) << "a secret's variable must be set";
  EXPECT_NE(unset.standardError.find("PLINTHAR_VAR_" + variable), std::string::npos) << unset.standardError;

  const std::vector<std::string> secret{"PLINTHAR_VAR_" + variable + "=" + kSecret};
  auto applied = devhost({"apply"}, secret);
  ASSERT_EQ(applied.status, 0) << applied.standardOutput << applied.standardError;
  // What was written is what the reads found: nothing is changed.
  EXPECT_NE(applied.standardOutput.find("Apply complete! Resources: 9 imported, 0 added, 0 changed, 0 destroyed."),
            std::string::npos)
      << applied.standardOutput;
  // The plan gets the secret too, because the configuration still refers to its variable. The test
  // takes exit status 0 and the text "No changes." together as proof that nothing is left to do.
  auto settled = devhost({"plan", "-detailed-exitcode"}, secret);
  EXPECT_EQ(settled.status, 0) << settled.standardOutput << settled.standardError;
  EXPECT_NE(settled.standardOutput.find("No changes."), std::string::npos);

  // The state is the development host's own, and holds what it applied.
  for (const char* file : {"main.json", "variables.txt", "skipped.txt"}) {
    EXPECT_EQ(readFile(out() / file).find(kSecret), std::string::npos) << file;
  }
  for (const auto& printed : {exported1.standardOutput, exported1.standardError, applied.standardOutput,
                              applied.standardError, settled.standardOutput}) {
    EXPECT_EQ(printed.find(kSecret), std::string::npos);
  }
}

// Each case exports the same account again with other flags and compares the names in main.json,
// grouped by type. The extra alert, tagged "staging", gives the name and tag filters something to
// leave out.
TEST_F(Export, FiltersNarrowTheObjectsAndDashboardsMayBeWrittenAsJson) {
  makeAccount(*this);
  create("/api/v2/alert", {{"name", "Mem high"},
                           {"condition", "ts(mem) > 90"},
                           {"minutes", 5},
                           {"severity", "INFO"},
                           {"tags", {{"customerTags", {"staging"}}}}});
  struct Case {
    std::vector<std::string> flags;
    // The whole map is compared, so a type or name that should have been filtered out fails a case
    // just as a missing one does.
    std::map<std::string, std::vector<std::string>> names;  // by type
  };
  // Different flags narrow together, while a repeated -type adds a type. With "-tag prod", "Disk
  // full" drops out for having no tags and "Mem high" for having another one. Asking for user
  // groups gives ops_team alone, without "Everyone".
  const std::vector<Case> cases{
      {{"-type", "orvant_alert"}, {{"orvant_alert", {"cpu_high", "disk_full", "mem_high"}}}},
      {{"-type", "orvant_alert", "-name", "^(CPU|Mem)"}, {{"orvant_alert", {"cpu_high", "mem_high"}}}},
      {{"-tag", "prod"}, {{"orvant_alert", {"cpu_high"}}, {"orvant_derived_metric", {"cpu_rate"}}}},
      {{"-type", "orvant_user_group", "-type", "orvant_role"},
       {{"orvant_user_group", {"ops_team"}}, {"orvant_role", {"responders"}}}},
      {{"-type", "orvant_dashboard", "-dashboards", "json"}, {{"orvant_dashboard_json", {"web_tier"}}}},
  };
  for (const auto& c : cases) {
    // The cases have two or four flags, so the indexes stay in range. The second case is labelled
    // "orvant_alert -name ^(CPU|Mem)".
    SCOPED_TRACE(c.flags[1] + (c.flags.size() > 2 ? " " + c.flags[2] + " " + c.flags[3] : ""));
    auto done = exportTo(c.flags);
    ASSERT_EQ(done.status, 0) << done.standardError;
    std::map<std::string, std::vector<std::string>> names;
    json written = exported();
    for (const auto& [type, objects] : written["resource"].items()) {
      // The objects' members are visited in key order, so the expected names in the cases must be
      // listed alphabetically.
      for (const auto& [name, body] : objects.items()) names[type].push_back(name);
    }
    EXPECT_EQ(names, c.names);
  }
  // A dashboard's JSON form round-trips too.
  auto json = exportTo({"-type", "orvant_dashboard", "-dashboards", "json"});
  ASSERT_EQ(json.status, 0);
  // No secret is passed, because this export holds the dashboard alone and so refers to no
  // variable.
  ASSERT_EQ(devhost({"apply"}).status, 0);
  EXPECT_EQ(devhost({"plan", "-detailed-exitcode"}).status, 0);
}

// The sandbox holds no account here, only this integration, so the counts below come from it and
// from the service's own group.
TEST_F(Export, AnIntegrationNoResourceCoversIsListedAsSkippedWithItsReason) {
  std::string id =
      create("/api/v2/cloudintegration", {{"name", "Trace store"}, {"service", "DYNATRACE"}}).value("id", "");
  // Asks for progress lines although standard error is no terminal; without the flag the first
  // test expects it to be empty.
  auto done = exportTo({"-progress"});
  ASSERT_EQ(done.status, 0) << done.standardError;
  EXPECT_NE(done.standardError.find("cloud integrations: 1 of 1\n"), std::string::npos) << done.standardError;
  // The two skipped are this integration and the group "Everyone". An export with nothing to write
  // still ends with status 0.
  EXPECT_EQ(done.standardOutput, "exported 0 objects of 0 types; 2 skipped, see skipped.txt\n");
  EXPECT_NE(readFile(out() / "skipped.txt")
                .find("cloudintegration " + id +
                      " \"Trace store (service DYNATRACE)\": no resource type covers this kind of integration\n"),
            std::string::npos)
      << readFile(out() / "skipped.txt");
}

TEST_F(Export, AnObjectWithMembersNoResourceReadsIsSkippedNamingThem) {
  // Members the service keeps but the plug-in's record has no field for, at the top and
  // inside a section; a known member in another case is read and not named.
  json dashboard = {{"name", "Themed board"},
                    {"url", "themed"},
                    {"layoutTheme", "dark"},
                    {"Description", "known, in another case"},
                    {"pinned", nullptr},
                    {"sections", {{{"name", "One"}, {"collapsedByDefault", true}, {"rows", json::array()}}}}};
  // The identifier is kept because the line in skipped.txt must name it.
  std::string themed = create("/api/v2/dashboard", dashboard).value("id", "");
  create("/api/v2/derivedmetric", {{"name", "plain"}, {"query", "ts(x)"}, {"minutes", 1}});
  create("/api/v2/derivedmetric", {{"name", "odd"}, {"query", "ts(y)"}, {"minutes", 1}, {"colour", "red"}});

  auto done = exportTo({"-type", "orvant_dashboard", "-type", "orvant_derived_metric"});
  ASSERT_EQ(done.status, 0) << done.standardError;
  // Three objects were made and the plain metric is the one exported. "Everyone" is not counted
  // this time, since the -type flags leave user groups out.
  EXPECT_EQ(done.standardOutput, "exported 1 object of 1 type; 2 skipped, see skipped.txt\n");
  std::string skipped = readFile(out() / "skipped.txt");
  // The text runs from the identifier to the line's end, so the list must hold exactly these two
  // members: "pinned", which is null, and "Description" are not in it. A member inside a section
  // is named by its path, without the section's position.
  EXPECT_NE(skipped.find("dashboard " + themed +
                         " \"Themed board\": the resource does not read its members layoutTheme, "
                         "sections.collapsedByDefault\n"),
            std::string::npos)
      << skipped;
  EXPECT_NE(skipped.find(" \"odd\": the resource does not read its member colour\n"), std::string::npos) << skipped;
  json resources = exported()["resource"];
  EXPECT_FALSE(resources.contains("orvant_dashboard")) << resources.dump();
  EXPECT_TRUE(resources["orvant_derived_metric"].contains("plain")) << resources.dump();

  // A filter that leaves the object out leaves it out of skipped.txt too.
  ASSERT_EQ(exportTo({"-type", "orvant_derived_metric", "-name", "^plain$"}).status, 0);
  // The export before this one left two entries in the same file, so an empty file shows that each
  // run writes it anew.
  EXPECT_EQ(readFile(out() / "skipped.txt"), "");
}

// The cases call run directly, since exportTo would add the -out flag that the first of them
// leaves away.
TEST_F(Export, MistakesInTheCommandLineAreRefusedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> arguments;
    // A flag that is missing or has an unknown value ends with 2, and a pattern that cannot be
    // compiled ends with 1.
    int status;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"export"}, 2, "orvant-query: export needs -out DIR, the folder to write; see -help\n"},
      {{"export", "-out", "x", "-type", "orvant_alerts"}, 2, "is not a type export lists"},
      {{"export", "-out", "x", "-dashboards", "flat"}, 2, "-dashboards takes nested or json, not \"flat\"\n"},
      {{"export", "-out", (folder / "x").string(), "-name", "(["}, 1, "-name \"([\" is not a regular expression"},
  };
  for (const auto& c : cases) {
    auto done = run(c.arguments);
    EXPECT_EQ(done.status, c.status) << c.arguments.back();
    // The message is searched for within standard error, so a case may give just the part that
    // tells its mistake apart.
    EXPECT_NE(done.standardError.find(c.message), std::string::npos) << done.standardError;
  }
  // The last case is the one that names this path, and its refusal must come before the folder is
  // made.
  EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

// A type left out of export is left out on purpose, with its reason, and never silently.
TEST(ExportTypes, EveryTypeTheSchemaDeclaresIsExportedOrSaysWhyNot) {
  // Compares three lists: the types export can write, the reasons given for leaving types out, and
  // the types the provider declares. A new resource type fails here until it is either exported or
  // given a reason.
  auto exportable = query::exportableTypes();
  std::map<std::string, std::string, std::less<>> reasons;
  for (const auto& type : provider::resourceTypes()) reasons[std::string(type.name)] = type.notExported;
  auto declared = provider::Provider().resources;
  for (const auto& [type, definition] : declared) {
    bool exported = std::ranges::find(exportable, type) != exportable.end();
    // The two sides must differ, so exactly one of them holds: the type is exported, or it has a
    // reason. A declared type without an entry in reasons gets an empty one from the lookup and
    // counts as having none.
    EXPECT_NE(exported, !reasons[type].empty())
        << type << (exported ? " is exported, yet says why it is not" : " is neither exported nor says why not");
  }
  // The opposite direction: export must not list a type the provider does not declare.
  for (const auto& type : exportable) EXPECT_TRUE(declared.contains(type)) << type << " is exported but not declared";
}

TEST(ExportNames, AreLowerCaseUniqueAndNeverReserved) {
  // One Namer serves all the cases, and it remembers the names it gave, so their order matters.
  // The first three all reduce to cpu_high, and the second and third get _2 and _3.
  query::Namer names;
  const std::vector<std::pair<std::string, std::string>> cases{
      {"CPU high", "cpu_high"},
      {"cpu-high", "cpu_high_2"},
      {"cpu_high", "cpu_high_3"},
      {"  Disk: /var (95%)! ", "disk_var_95"},
      {"data", "alert_data"},
      {"import", "alert_import"},
      {"5xx errors", "alert_5xx_errors"},
      {"!!!", "alert"},
      {"", "alert_2"},
      {"Über-Last", "ber_last"},
  };
  // A name that is reserved or begins with a digit gets the type's short name in front, as in
  // alert_data and alert_5xx_errors. A name with nothing usable left becomes the short name alone,
  // so "!!!" takes alert and the empty name after it gets alert_2.
  for (const auto& [service, expected] : cases) EXPECT_EQ(names.take("orvant_alert", service), expected) << service;
  EXPECT_EQ(names.take("orvant_derived_metric", "CPU high"), "cpu_high") << "names are unique within a type";
}

}  // namespace
}  // namespace query_test
