// Input that cannot be worked with fails with a message that says where, before the
// plug-in is asked to change anything, and leaves the state as it was.
#include <gtest/gtest.h>

#include "devhost_fixture.hpp"
#include "host/child_process.hpp"

namespace devhost_test {
namespace {

// The text the state file holds before a run. The tests compare the file with it byte for byte
// afterwards, so even a rewrite that only changes the spacing counts as a change.
const std::string kState = R"({"version": 1, "resources": [], "data": []})";

// Object a is well formed, so that only b can be at fault. Dumped without spaces, the text puts
// the value of b's first attribute at column 57, which is where the ":1:57:" of the messages comes
// from. With "name": "b" in front, the value of "secret" starts at column 70.
json thingsWith(const json& b) { return {{"resource", {{"test_thing", {{"a", {{"name", "a"}}}, {"b", b}}}}}}; }

// A configuration whose one object has `size` set to the given JSON text.
std::string withSize(const std::string& size) {
  // The number is joined in as text because no double holds 1e400, so a json value could not carry
  // it here. The text before it is 56 characters long, hence column 57 in the messages; the four
  // braces close a, test_thing, resource and the whole.
  return R"({"resource": {"test_thing": {"a": {"name": "a", "size": )" + size + "}}}}";
}

// Deep enough to overflow the stack of anything that walks it level by level.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct BadInput {
  // Shown through SCOPED_TRACE when a check fails, to tell which row it was.
  const char* name;
  // Written to main.json as it stands. Lines and columns in the message count from this text, so a
  // changed space here moves them.
  std::string config;
  std::string message;  // the error line, after "Error: <config file>"
};

const BadInput kBadInputs[] = {
    {"not JSON", "{\n  \"resource\": {\n    \"test_thing\": ,\n}",
     " is not valid JSON: expected a value at line 3, column 19 (byte 37)"},
    {"a missing comma", R"({"resource": {"test_thing": {"a": {"name": "a" "size": 1}}}})",
     " is not valid JSON: expected ',' or '}' after a member at line 1, column 53 (byte 53)"},
    {"a comma before a closing brace", R"({"resource": {},})",
     " is not valid JSON: a ',' before '}' is not allowed at line 1, column 17 (byte 17)"},
    {"a missing colon", R"({"resource" {}})",
     " is not valid JSON: expected ':' after a member's name at line 1, column 13 (byte 13)"},
    {"an unquoted text", R"({"resource": {"test_thing": {"a": {"name": a}}}})",
     " is not valid JSON: not a value (texts are written in double quotes; true, false and null in lower case) at "
     "line 1, column 44 (byte 44)"},
    {"a file cut short", R"({"resource": {)",
     " is not valid JSON: the text ends before the JSON does at line 1, column 15 (byte 15)"},
    {"not a configuration", R"({"resources": {}})",
     ": unknown member \"resources\"; a configuration holds \"provider\", \"resource\", \"data\", \"import\" and "
     "\"moved\""},
    {"an unknown type", R"({"resource": {"test_thingy": {"x": {"name": "x"}}}})",
     ": test_thingy.x: unknown resource type \"test_thingy\"; did you mean \"test_thing\"?; known types: test_crash, "
     "test_hang, test_thing"},
    {"an unknown data source type", R"({"data": {"test_look": {"x": {}}}})",
     ": data.test_look.x: unknown data source type \"test_look\"; did you mean \"test_lookup\"?; known types: "
     "test_lookup"},
    {"a reference to an object not declared", thingsWith({{"name", "${test_thing.zz.serial}"}}).dump(),
     ":1:57: test_thing.b: attribute \"name\": ${test_thing.zz.serial} refers to test_thing.zz, which the "
     "configuration "
     "does not declare"},
    {"a reference to an attribute the type lacks", thingsWith({{"name", "x ${test_thing.a.colour}"}}).dump(),
     ":1:57: test_thing.b: attribute \"name\": ${test_thing.a.colour} refers to the attribute \"colour\", which "
     "test_thing does not have"},
    {"a malformed reference", thingsWith({{"name", "${test_thing}"}}).dump(),
     ":1:57: test_thing.b: attribute \"name\": \"${test_thing}\" is not a reference of the form "
     "${TYPE.NAME.ATTRIBUTE}"},
    {"an unclosed reference", thingsWith({{"name", "${test_thing.a.name"}}).dump(),
     ":1:57: test_thing.b: attribute \"name\": \"${test_thing.a.name\" is not closed by \"}\""},
    {"a variable not set", thingsWith({{"name", "b"}, {"secret", "${var.devhost_test_unset}"}}).dump(),
     ":1:70: test_thing.b: attribute \"secret\": variable \"devhost_test_unset\" is not set; give its value in the "
     "environment variable PLINTHAR_VAR_devhost_test_unset"},
    {"a variable not set, in the provider block", R"({"provider": {"test": {"prefix": "${var.devhost_test_unset}"}}})",
     ":1:34: provider: attribute \"prefix\": variable \"devhost_test_unset\" is not set; give its value in the "
     "environment variable PLINTHAR_VAR_devhost_test_unset"},
    {"a misspelt provider name", R"({"provider": {"tst": {}}})",
     ":1:22: unknown provider \"tst\"; the plug-in is the provider \"test\""},
    {"a reference in the provider block", R"({"provider": {"test": {"prefix": "${test_thing.a.id}"}}})",
     ":1:34: the provider block cannot refer to other objects"},
    {"a misspelt provider attribute", R"({"provider": {"test": {"prefx": "p-"}}})",
     ":1:33: provider: attribute \"prefx\": the provider does not declare it; did you mean \"prefix\"?"},
    {"a cycle",
     json({{"resource",
            {{"test_thing",
              {{"a", {{"name", "${test_thing.b.serial}"}}}, {"b", {{"name", "${test_thing.a.serial}"}}}}}}}})
         .dump(),
     ": the references form a cycle: test_thing.a \u2192 test_thing.b \u2192 test_thing.a"},
    {"a number beyond the range of a double", withSize("1e400"),
     ": the number at line 1, column 57 (byte 57) is beyond the range of a double"},
    {"a thousand-digit integer", withSize("1" + std::string(999, '0')),
     ": the number at line 1, column 57 (byte 57) is beyond the range of a double"},
    {"nesting without end", withSize(nested(100000)), ": the JSON nests deeper than 512 levels"},
};

// Each row gets a workspace of its own, so that neither a state nor a log left by an earlier row
// can decide the result. The run is an apply, the command that would go on to make changes if the
// input were let through.
TEST(BadInput, FailsSayingWhereBeforeAnythingIsPlanned) {
  for (const auto& c : kBadInputs) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.write("main.json", c.config);
    workspace.write("state.json", kState);
    Output run = Devhost(workspace, kTestPlugin).run({"apply"});
    // Input that cannot be worked with ends with 1; most mistakes on the command line end with 2,
    // as FlagsAreChecked shows.
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared, so a second error or a stray warning fails the test
    // as well.
    EXPECT_EQ(run.err, "Error: " + workspace.path("main.json") + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(workspace.read("state.json"), kState);
    // The log is searched for the call that configures the provider. Whether the plug-in was
    // started at all is left open; only configuring it is ruled out.
    EXPECT_EQ(workspace.read(".plinthar-devhost.log").find("ConfigureProvider"), std::string::npos)
        << "the provider was configured";
  }
}

// One run has to report all three mistakes rather than stop at the first. The place given is the
// opening quote of the text that holds the reference, not the reference itself: in "label" the
// malformed one comes second, yet the column is 28, where the text begins.
TEST(BadInput, EveryMalformedReferenceIsReportedAtItsValue) {
  Workspace workspace;
  workspace.write("main.json", R"({
  "resource": {
    "test_thing": {
      "a": {"name": "a"},
      "b": {
        "name": "${test_thing.a",
        "note": "${} and ${test_thing.a.name}",
        "part": [{"label": "${test_thing.a.name} ${test_thing}"}]
      }
    }
  }
}
)");
  workspace.write("state.json", kState);
  Output run = Devhost(workspace, kTestPlugin).run({"plan"});
  EXPECT_EQ(run.status, 1);
  std::string file = workspace.path("main.json");
  // The errors are expected in the order in which the attributes stand in the file, each with the
  // path in front. A value inside a list is named by its full path, part[0].label.
  EXPECT_EQ(
      run.err,
      "Error: " + file + ":6:17: test_thing.b: attribute \"name\": \"${test_thing.a\" is not closed by \"}\"\n" +
          "Error: " + file +
          ":7:17: test_thing.b: attribute \"note\": \"${}\" is not a reference of the form ${TYPE.NAME.ATTRIBUTE}\n" +
          "Error: " + file +
          ":8:28: test_thing.b: attribute \"part[0].label\": \"${test_thing}\" is not a reference of the form "
          "${TYPE.NAME.ATTRIBUTE}\n");
  EXPECT_EQ(workspace.read("state.json"), kState);
}

// The configuration is valid here, so the state is the only thing that can fail. Its text is 29
// bytes long, and the error is placed at byte 30, just past the end.
TEST(BadInput, AStateFileThatIsNotJsonIsLeftAlone) {
  Workspace workspace;
  workspace.writeJson("main.json", thingsWith({{"name", "b"}}));
  workspace.write("state.json", "{\"version\": 1, \"resources\": [");
  Output run = Devhost(workspace, kTestPlugin).run({"apply"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: " + workspace.path("state.json") +
                         " is not valid JSON: the text ends before the JSON does at line 1, column 30 (byte 30)\n");
  EXPECT_EQ(workspace.read("state.json"), "{\"version\": 1, \"resources\": [");
}

TEST(BadInput, AStateFileThatCannotBeTrustedIsRefusedAndLeftAlone) {
  // Gives entries that share type and name and differ in the id alone. Two of them clash because
  // both stand for test_thing.a, although their ids, thing-a and thing-a2, are different.
  auto entry = [](const std::string& id) {
    return json({{"type", "test_thing"}, {"name", "a"}, {"state", {{"id", id}, {"name", "a"}}}});
  };
  // The limits that hold for a configuration hold for a state too: numbers within the range of a
  // double and at most 512 levels. The deep nesting sits inside an attribute of an entry, so it
  // must be found wherever it occurs, not just at the top.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {json({{"version", 1}, {"resources", {entry("thing-a"), entry("thing-a2")}}}).dump(),
       " holds two entries for test_thing.a; keep the one that describes the object and remove the other"},
      {R"({"version": 1, "resources": [], "data": [], "serial": -1e999})",
       ": the number at line 1, column 55 (byte 55) is beyond the range of a double"},
      {R"({"version": 1, "resources": [{"type": "test_thing", "name": "a", "state": {"note": )" + nested(100000) +
           "}}]}",
       ": the JSON nests deeper than 512 levels"},
  };
  for (const auto& [state, message] : cases) {
    // The message names the case, since the state itself can run to more than 200,000 characters.
    SCOPED_TRACE(message);
    Workspace workspace;
    workspace.writeJson("main.json", thingsWith({{"name", "b"}}));
    workspace.write("state.json", state);
    Output run = Devhost(workspace, kTestPlugin).run({"apply"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: " + workspace.path("state.json") + message + "\n");
    // The file must still hold the refused text, so that the user can mend it.
    EXPECT_EQ(workspace.read("state.json"), state);
  }
}

TEST(BadInput, AStateFolderThatDoesNotExistIsNamed) {
  Workspace workspace;
  workspace.writeJson("main.json", thingsWith({{"name", "b"}}));
  std::string folder = workspace.path("missing");
  for (const char* command : {"plan", "show"}) {
    // The program is started directly, with every path spelled out, so that -state can point into
    // a folder that is not there.
    auto run = host::runToExit(ORVANT_DEVHOST_BINARY,
                               {command, "-config", workspace.path("main.json"), "-state", folder + "/s.json",
                                "-plugin", kTestPlugin},
                               host::pluginEnvironment({}, std::nullopt), std::chrono::seconds(30));
    // The outcome is either a finished run or an error, so it has to be checked before status and
    // standardError are read through it.
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->standardError, "Error: the folder " + folder + " of the state file " + folder +
                                      "/s.json does not exist; create it, or give -state a file in an existing "
                                      "folder\n");
  }
  // Neither command may create the folder on its way to the error.
  EXPECT_FALSE(workspace.exists("missing"));
}

TEST(BadInput, APluginThatExitsAtOnceIsReportedWithItsLastWords) {
  Workspace workspace;
  workspace.writeJson("main.json", thingsWith({{"name", "b"}}));
  workspace.write("state.json", kState);
  // Both lines go to standard error before the script ends with 3. The message has to repeat them
  // in order, each indented by two spaces, together with that status.
  workspace.write("plugin.sh", "#!/bin/sh\necho 'starting up' >&2\necho 'no licence for this machine' >&2\nexit 3\n");
  // Without the right to execute it, the script could not be started, and the error would be a
  // different one.
  std::filesystem::permissions(workspace.path("plugin.sh"), std::filesystem::perms::owner_all);
  Output run = Devhost(workspace, workspace.path("plugin.sh")).run({"plan"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: the plug-in " + workspace.path("plugin.sh") +
                         " exited with status 3 before its handshake; its last log lines:\n"
                         "  starting up\n  no licence for this machine\n");
  EXPECT_EQ(workspace.read("state.json"), kState);
}

TEST(BadInput, APluginThatNeverShakesHandsTimesOut) {
  Workspace workspace;
  workspace.writeJson("main.json", thingsWith({{"name", "b"}}));
  // With exec the shell becomes the sleep instead of waiting for it, so ending the plug-in's
  // process leaves no sleep behind. Thirty seconds are far beyond the 500ms allowed.
  workspace.write("plugin.sh", "#!/bin/sh\nexec sleep 30\n");
  std::filesystem::permissions(workspace.path("plugin.sh"), std::filesystem::perms::owner_all);
  // The limit for calls also bounds the wait for the handshake, and the message repeats it as
  // 500ms.
  Output run = Devhost(workspace, workspace.path("plugin.sh")).run({"plan", "-call-timeout", "500ms"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: the plug-in " + workspace.path("plugin.sh") + " wrote no handshake within 500ms\n");
}

TEST(BadInput, TheHelpSaysHowAConfigurationImports) {
  Workspace workspace;
  // Help needs neither a configuration nor a state: the workspace is empty, and the run still ends
  // with 0 and writes to standard output.
  Output run = Devhost(workspace, kTestPlugin).run({"-help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\"import\": [{\"to\": \"TYPE.NAME\", \"id\": \"ID\"}]"), std::string::npos) << run.out;
}

TEST(BadInput, FlagsAreChecked) {
  Workspace workspace;
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    // Rows that leave the status out expect 2. The two that pass -detailed-exitcode to a command
    // without that flag give 1 instead.
    int status = 2;
  };
  // A close misspelling gets a suggestion, as "lst" does with "list"; "remove" is too far from any
  // command and gets the whole list instead. The parallelism of 0 lies just below the allowed
  // range of 1 to 256.
  for (const auto& [arguments, message, status] : std::vector<Case>{
           {{"frobnicate"}, "unknown command \"frobnicate\"; see -help"},
           {{"plan", "-parallelism", "0"}, "-parallelism takes a whole number from 1 to 256, not \"0\""},
           {{"plan", "-paralelism", "4"}, "unknown flag -paralelism; did you mean -parallelism?"},
           // 2 would say "changes" to a script that asked for the detailed exit status.
           {{"apply", "-detailed-exitcode"}, "-detailed-exitcode is not a flag of apply; see -help", 1},
           {{"import", "test_thing.a"}, "usage: plinthar-devhost import TYPE.NAME ID"},
           {{"stat", "list"}, "unknown command \"stat\"; did you mean \"state\"?"},
           {{"state"}, "state needs a command: list, show ADDRESS, mv FROM TO or rm ADDRESS"},
           {{"state", "lst"}, "unknown state command \"lst\"; did you mean \"list\"?"},
           {{"state", "mv", "test_thing.a"}, "usage: plinthar-devhost state mv FROM TO"},
           {{"state", "list", "test_thing.a"}, "state list takes no arguments"},
           {{"state", "remove", "test_thing.a"}, "unknown state command \"remove\"; state takes list, show, mv or rm"},
           {{"state", "rm", "test_thing.a", "-detailed-exitcode"},
            "-detailed-exitcode is not a flag of state rm; see -help",
            1},
           {{"plan", "-call-timeout", "soon"},
            "-call-timeout takes a duration such as 600s, 10m or 500ms, not \"soon\""},
       }) {
    Output run = Devhost(workspace, kTestPlugin).run(arguments);
    EXPECT_EQ(run.status, status) << message;
    // These errors start with the program's name instead of "Error:" and are followed by the usage
    // line, which is the same for every row.
    EXPECT_EQ(run.err, "plinthar-devhost: " + message + "\nusage: plinthar-devhost COMMAND [flags]\n");
  }
}

}  // namespace
}  // namespace devhost_test
