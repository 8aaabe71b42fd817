/*
 * Runs the development host as a child process on files in a temporary folder, with the service
 * played by a server inside the test process. A Workspace holds the configuration and state files,
 * a Devhost points each run at them, and the exit status and both streams come back as an Output.
 * The sandbox's environment leads the plug-in to the server, while its request helpers go straight
 * there without the host. liveThrough joins these: it runs the commands in a fixed order and
 * compares printed text, state file and server answers. A folder that cannot be made or a server
 * that does not start is recorded as a test failure, and the constructor still returns.
 */
#include "devhost_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include "host/child_process.hpp"

namespace devhost_test {

namespace {

// The server's options, the plug-in's environment and the request helpers all take the token from
// here, so the three agree.
constexpr const char* kToken = "devhost-test-token";
// The limit for a single run of the host, not for a whole test.
constexpr auto kRunTimeout = std::chrono::seconds(120);

}  // namespace

Workspace::Workspace() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devhost-test-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in the buffer it is given, so the pattern has to
  // be a writable string, and root_ is taken from it only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
  root_ = pattern;
}

Workspace::~Workspace() {
  // The overload with an error code does not throw on a failed removal; an exception leaving a
  // destructor would end the whole test program.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Workspace::path(std::string_view name) const { return (root_ / name).string(); }

void Workspace::write(std::string_view name, std::string_view text) const {
  // The unnamed stream is closed at the end of this statement, so the file is complete before a
  // following run of the host reads it. Earlier content is replaced.
  std::ofstream(path(name), std::ios::binary) << text;
}

void Workspace::writeJson(std::string_view name, const json& document) const { write(name, document.dump(2)); }

std::string Workspace::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// With exceptions turned off, a missing or malformed file gives a discarded value. That is not an
// object, so statesOf finds no objects in it.
json Workspace::readJson(std::string_view name) const { return json::parse(read(name), nullptr, false); }

bool Workspace::exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

std::vector<std::string> Output::outLines() const {
  std::vector<std::string> lines;
  std::istringstream text(out);
  // A final newline adds no empty line, while blank lines in between are kept: "a\n\nb\n" gives
  // "a", "" and "b". This is why lastLine() finds the summary and not an empty string.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The whole line has to match, its indentation included.
bool Output::holdsLine(std::string_view line) const {
  auto lines = outLines();
  return std::ranges::find(lines, line) != lines.end();
}

std::string Output::lastLine() const {
  auto lines = outLines();
  return lines.empty() ? "" : lines.back();
}

// The workspace is kept by reference and must outlive this object; the plug-in path and the
// environment are its own.
Devhost::Devhost(const Workspace& workspace, std::string plugin, host::Environment environment)
    : workspace_(workspace), plugin_(std::move(plugin)), environment_(std::move(environment)) {}

// `state` is read anew at each run, so a test can point the next run at another state file.
std::vector<std::string> Devhost::standardArguments() const {
  return {"-config", workspace_.path("main.json"), "-state", workspace_.path(state), "-plugin", plugin_};
}

Output Devhost::run(std::vector<std::string> arguments) const {
  auto standard = standardArguments();
  // The command and its operands stay in front: {"import", address, id} becomes import, address,
  // id, -config and so on.
  arguments.insert(arguments.end(), standard.begin(), standard.end());
  auto finished = host::runToExit(ORVANT_DEVHOST_BINARY, arguments, host::pluginEnvironment(environment_, std::nullopt),
                                  kRunTimeout);
  // The Output returned here keeps its default status of -1, which matches none of the exit
  // statuses the tests expect.
  if (!finished) {
    ADD_FAILURE() << finished.error().message;
    return {};
  }
  if (finished->killed) ADD_FAILURE() << "plinthar-devhost did not end in time";
  // Appended before the strings are moved into the result below, which would leave nothing to
  // copy.
  printed_ += finished->standardOutput;
  printed_ += finished->standardError;
  return {finished->status, std::move(finished->standardOutput), std::move(finished->standardError)};
}

std::string numbered(std::string prefix, int number) {
  // Appended rather than added, which GCC 12 at -O3 takes for an overlapping copy.
  prefix += std::to_string(number);
  return prefix;
}

// Unlike readJson, this throws when the file is missing or malformed.
json exampleAt(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}

json statesOf(const json& stateFile, const std::string& type, const std::string& section) {
  json states = json::object();
  if (!stateFile.is_object() || !stateFile.contains(section)) return states;
  for (const auto& entry : stateFile[section]) {
    if (entry["type"] == type) states[entry["name"].get<std::string>()] = entry["state"];
  }
  return states;
}

json stateOf(const json& stateFile, std::string_view address) {
  std::string section = "resources";
  if (address.starts_with("data.")) {
    section = "data";
    // Drops the five characters of "data.", so "data.T.n" goes on as "T.n" and both forms of
    // address are split at their first dot.
    address.remove_prefix(5);
  }
  auto dot = address.find('.');
  if (dot == std::string_view::npos) return nullptr;
  json states = statesOf(stateFile, std::string(address.substr(0, dot)), section);
  std::string name(address.substr(dot + 1));
  return states.contains(name) ? states[name] : json();
}

Sandbox::Sandbox(std::chrono::milliseconds latency) {
  sandbox::Options options;
  options.token = kToken;
  options.latency = latency;
  options.dataDir = data_.path("sandbox");
  server_ = std::make_unique<sandbox::Server>(options);
  auto started = server_->start();
  if (!started) ADD_FAILURE() << "the sandbox did not start: " << started.error().message;
}

// Stopped before the members are destroyed. They go in reverse order of declaration, the server
// and then data_, so its data folder is removed last.
Sandbox::~Sandbox() { server_->stop(); }

host::Environment Sandbox::environment() const {
  return {{"ORVANT_ADDRESS", server_->address()},
          {"ORVANT_TOKEN", kToken},
          {"SSL_CERT_FILE", server_->certificatePath().string()}};
}

namespace {

httplib::Result fetch(const sandbox::Server& server, const std::string& path, const std::string& token) {
  httplib::SSLClient client("127.0.0.1", server.port());
  // The server's own certificate is made the authority to check against; otherwise the client
  // would refuse the connection.
  client.set_ca_cert_path(server.certificatePath().string());
  return client.Get(path, {{"Authorization", "Bearer " + token}});
}

}  // namespace

int Sandbox::statusOf(const std::string& path) const {
  auto answer = fetch(*server_, path, kToken);
  return answer ? answer->status : -1;
}

json Sandbox::objectAt(const std::string& path) const {
  auto answer = fetch(*server_, path, kToken);
  // No answer, a status other than 200 and a body without "response" all come out as null, so a
  // caller needs just one check.
  if (!answer || answer->status != 200) return nullptr;
  json body = json::parse(answer->body, nullptr, false);
  return body.is_object() && body.contains("response") ? body["response"] : json();
}

int Sandbox::replace(const std::string& path, const json& body) const {
  httplib::SSLClient client("127.0.0.1", server_->port());
  client.set_ca_cert_path(server_->certificatePath().string());
  auto answer = client.Put(path, {{"Authorization", std::string("Bearer ") + kToken}}, body.dump(), "application/json");
  return answer ? answer->status : -1;
}

json Sandbox::create(const std::string& path, const json& body) const {
  httplib::SSLClient client("127.0.0.1", server_->port());
  client.set_ca_cert_path(server_->certificatePath().string());
  auto answer = client.Post(path, {{"Authorization", std::string("Bearer ") + kToken}}, body.dump(),
                            "application/json");
  if (!answer || answer->status != 200) return nullptr;
  json reply = json::parse(answer->body, nullptr, false);
  return reply.is_object() && reply.contains("response") ? reply["response"] : json();
}

int Sandbox::remove(const std::string& path) const {
  httplib::SSLClient client("127.0.0.1", server_->port());
  client.set_ca_cert_path(server_->certificatePath().string());
  auto answer = client.Delete(path, {{"Authorization", std::string("Bearer ") + kToken}});
  return answer ? answer->status : -1;
}

namespace {

std::string planSummary(int added, int changed, int destroyed) {
  return "Plan: " + std::to_string(added) + " to add, " + std::to_string(changed) + " to change, " +
         std::to_string(destroyed) + " to destroy.";
}

std::string resultSummary(std::string_view verb, int added, int changed, int destroyed) {
  return std::string(verb) + " complete! Resources: " + std::to_string(added) + " added, " + std::to_string(changed) +
         " changed, " + std::to_string(destroyed) + " destroyed.";
}

// Calls the hook if the example has one; false once the test has failed fatally, in it or
// before.
template <typename Hook, typename... Arguments>
bool called(const Hook& hook, const Arguments&... arguments) {
  if (hook) hook(arguments...);
  // An ASSERT_* that fails inside a hook returns from that hook alone, so the test's result has to
  // be asked whether to go on.
  return !testing::Test::HasFatalFailure();
}

}  // namespace

// The blocks build on one another: the state file, the identifiers and the edited configuration of
// one are what the next starts from. A fatal failure returns from here only, not from the test
// that called it.
void liveThrough(const ExampleLife& life, const Sandbox& sandbox, const Workspace& workspace, const Devhost& devhost) {
  ASSERT_FALSE(life.objects.empty()) << "an example without objects has no life to test";
  ASSERT_TRUE(life.change) << "the life of an example includes a change";
  const int count = static_cast<int>(life.objects.size());
  // A plan of `changed` updates; with none, a plan that says nothing else.
  auto expectPlan = [&](int changed, std::string_view when) {
    // With this flag the exit status tells the plans apart: 0 for nothing to do, 2 for changes.
    // The checks are EXPECT_* because ASSERT_* cannot be used in a lambda that returns a value.
    Output plan = devhost.run({"plan", "-detailed-exitcode"});
    if (changed == 0) {
      EXPECT_EQ(plan.status, 0) << when << "\n" << plan.all();
      EXPECT_EQ(plan.outLines(), std::vector<std::string>{"No changes."}) << when;
    } else {
      EXPECT_EQ(plan.status, 2) << when << "\n" << plan.all();
      EXPECT_EQ(plan.lastLine(), planSummary(0, changed, 0)) << when << "\n" << plan.out;
    }
    return plan;
  };
  // A copy, since `life` is const and the change hook edits the configuration.
  json config = life.config;
  workspace.writeJson("main.json", config);

  {
    SCOPED_TRACE("the plan before apply");
    Output planned = devhost.run({"plan"});
    ASSERT_EQ(planned.status, 0) << planned.all();
    EXPECT_EQ(planned.lastLine(), planSummary(count, 0, 0)) << planned.out;
    EXPECT_FALSE(workspace.exists("state.json")) << "a plan writes no state";
    if (!called(life.planned, planned)) return;
  }

  std::vector<std::string> ids;
  {
    SCOPED_TRACE("apply");
    Output applied = devhost.run({"apply"});
    ASSERT_EQ(applied.status, 0) << applied.all();
    EXPECT_EQ(applied.lastLine(), resultSummary("Apply", count, 0, 0)) << applied.out;
    json state = workspace.readJson("state.json");
    for (const auto& object : life.objects) {
      // Pushed in the order of life.objects, so ids[i] belongs to objects[i]; the import and the
      // check after destroy rely on it.
      ids.push_back(stateOf(state, object.address).value("id", ""));
      ASSERT_FALSE(ids.back().empty()) << object.address << " has no identifier in the state";
      if (!object.path.empty()) {
        EXPECT_EQ(sandbox.statusOf(object.path + ids.back()), 200) << object.address;
      }
    }
    if (!called(life.applied, applied, state)) return;
    expectPlan(0, "right after apply");
  }

  {
    SCOPED_TRACE("refresh");
    Output refreshed = devhost.run({"refresh"});
    ASSERT_EQ(refreshed.status, 0) << refreshed.all();
    for (const auto& object : life.objects) {
      EXPECT_TRUE(refreshed.holdsLine(object.address + ": Refresh complete")) << refreshed.out;
    }
    if (!called(life.refreshed, workspace.readJson("state.json"))) return;
    expectPlan(0, "after a refresh");
  }

  {
    SCOPED_TRACE("the change");
    life.change(config);
    workspace.writeJson("main.json", config);
    // The plan is run and checked while the arguments are evaluated, so this happens even when the
    // example has no changePlanned hook.
    if (!called(life.changePlanned, expectPlan(life.changed, "the change"))) return;
    Output updated = devhost.run({"apply"});
    ASSERT_EQ(updated.status, 0) << updated.all();
    EXPECT_EQ(updated.lastLine(), resultSummary("Apply", 0, life.changed, 0)) << updated.out;
    json state = workspace.readJson("state.json");
    if (!called(life.updated, state)) return;
    ASSERT_EQ(devhost.run({"refresh"}).status, 0);
    EXPECT_EQ(workspace.readJson("state.json")["resources"], state["resources"])
        << "a refresh finds the objects as the update left them";
    expectPlan(0, "once the change is applied");
  }

  {
    SCOPED_TRACE("import into an empty state");
    // Only the host's record goes; the objects stay in the sandbox, to be found again by the
    // identifiers collected after apply.
    std::filesystem::remove(workspace.path("state.json"));
    for (std::size_t i = 0; i < life.objects.size(); ++i) {
      const std::string& address = life.objects[i].address;
      Output imported = devhost.run({"import", address, ids[i]});
      EXPECT_EQ(imported.status, 0) << imported.all();
      EXPECT_TRUE(imported.holdsLine(address + ": Import complete [id=" + ids[i] + "]")) << imported.out;
    }
    Output plan = expectPlan(life.changedAfterImport, "after the import");
    if (!called(life.reimported, plan)) return;
    // With changedAfterImport at 1, the plan above had to end in "Plan: 0 to add, 1 to change, 0
    // to destroy."; this apply settles that difference, so the next plan must be empty.
    if (life.changedAfterImport > 0) {
      ASSERT_EQ(devhost.run({"apply"}).status, 0);
      expectPlan(0, "once what the import could not read is applied");
    }
    EXPECT_EQ(devhost.run({"import", life.objects[0].address, ids[0]}).status, 1) << "already in the state";
  }

  {
    SCOPED_TRACE("destroy");
    Output destroyed = devhost.run({"destroy"});
    ASSERT_EQ(destroyed.status, 0) << destroyed.all();
    EXPECT_EQ(destroyed.lastLine(), resultSummary("Destroy", 0, 0, count)) << destroyed.out;
    // Destroy leaves the state file in place with an empty list of resources.
    EXPECT_EQ(workspace.readJson("state.json")["resources"], json::array());
    for (std::size_t i = 0; i < life.objects.size(); ++i) {
      const auto& object = life.objects[i];
      if (!object.path.empty()) {
        // The same path that answered 200 after apply.
        EXPECT_EQ(sandbox.statusOf(object.path + ids[i]), 404) << object.address;
      }
    }
    if (!called(life.destroyed, destroyed)) return;
    Output shown = devhost.run({"show"});
    EXPECT_EQ(shown.status, 0) << shown.all();
    EXPECT_NE(shown.out.find("holds no objects"), std::string::npos) << shown.out;
  }
}

}  // namespace devhost_test
