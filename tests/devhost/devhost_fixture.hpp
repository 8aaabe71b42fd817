#pragma once

// The development host as a user runs it, in a folder of its own:
//
//   devhost_test::Workspace workspace;
//   workspace.writeJson("main.json", config);
//   devhost_test::Devhost devhost(workspace, devhost_test::kTestPlugin);
//   auto plan = devhost.run({"plan", "-detailed-exitcode"});
//   EXPECT_EQ(plan.status, 2);

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/plugin_client.hpp"
#include "sandbox/server.hpp"

namespace devhost_test {

using nlohmann::json;

inline const std::string kTestPlugin = DEVHOST_TEST_PLUGIN;
inline const std::string kProviderPlugin = ORVANT_PROVIDER_BINARY;

// A fresh folder, removed with everything in it.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  std::string path(std::string_view name) const;
  void write(std::string_view name, std::string_view text) const;
  void writeJson(std::string_view name, const json& document) const;
  std::string read(std::string_view name) const;  // "" when missing
  json readJson(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path root_;
};

struct Output {
  int status = -1;
  std::string out;
  std::string err;

  std::vector<std::string> outLines() const;
  bool holdsLine(std::string_view line) const;  // one of outLines()
  std::string lastLine() const;                 // "" when there is none
  std::string all() const { return out + err; }
};

// Runs plinthar-devhost on main.json and state.json of the workspace with the given plug-in;
// `environment` is laid over the test's own.
class Devhost {
 public:
  Devhost(const Workspace& workspace, std::string plugin, host::Environment environment = {});

  Output run(std::vector<std::string> arguments) const;
  // The arguments run() adds to the given ones.
  std::vector<std::string> standardArguments() const;
  // The state file's name in the workspace, as -state gives it.
  std::string state = "state.json";
  // Everything the runs so far wrote to either stream.
  const std::string& printed() const { return printed_; }

 private:
  const Workspace& workspace_;
  std::string plugin_;
  host::Environment environment_;
  mutable std::string printed_;
};

// "t" and 3 make "t3".
std::string numbered(std::string prefix, int number);

// One of the configurations under examples/.
json exampleAt(const std::string& path);

// The objects of one type in a section of a state file ("resources" or "data"): their state
// objects, by name.
json statesOf(const json& stateFile, const std::string& type, const std::string& section = "resources");

// The state object of one object of a state file, by its address: "TYPE.NAME", or
// "data.TYPE.NAME" for a data source; null if the state holds no such object.
json stateOf(const json& stateFile, std::string_view address);

// The local sandbox of the service, in-process, with a data folder of its own.
class Sandbox {
 public:
  // `latency`: how long each answer is held back.
  explicit Sandbox(std::chrono::milliseconds latency = {});
  ~Sandbox();

  // What points the plug-in at it: ORVANT_ADDRESS, ORVANT_TOKEN, SSL_CERT_FILE.
  host::Environment environment() const;
  // The status of a GET of the path, as the service answers it.
  int statusOf(const std::string& path) const;
  // The object a GET of the path answers with ("response" of the envelope); null if none.
  json objectAt(const std::string& path) const;
  // Changes an object the way a person does through the REST API, not through the plug-in:
  // the status of a PUT of the whole object.
  int replace(const std::string& path, const json& body) const;
  // Makes an object the way a person does through the REST API, not through the plug-in:
  // the object a POST of the body answers with; null if none.
  json create(const std::string& path, const json& body) const;
  // Deletes an object the way a person does through the REST API, with the service's
  // default of moving it to the trash: the status of the DELETE.
  int remove(const std::string& path) const;

 private:
  Workspace data_;
  std::unique_ptr<sandbox::Server> server_;
};

// One object an example creates: its address, and where the sandbox serves it once its
// identifier is appended ("" for nowhere to look).
struct ExampleObject {
  std::string address;
  std::string path;
};

// The whole life of one of examples/ against the sandbox, as a user takes it: a plan that
// writes no state, apply, a refresh between plans of "No changes.", a change planned,
// applied and settled, every object imported into an empty state by the identifier apply
// gave it (once only), and destroy. Each step checks its exit status and summary line;
// every object must have an identifier, be found in the sandbox after apply and be gone
// after destroy. What an example checks beyond that goes into the hooks, each called once
// at its step and free to be left out; a fatal failure ends the life there.
struct ExampleLife {
  json config;
  std::vector<ExampleObject> objects;                 // every resource it declares, in the order of import
  std::function<void(const Output& plan)> planned{};  // the plan before anything exists
  std::function<void(const Output& apply, const json& state)> applied{};
  std::function<void(const json& state)> refreshed{};
  std::function<void(json& config)> change{};
  int changed = 1;  // objects the change updates
  std::function<void(const Output& plan)> changePlanned{};
  std::function<void(const json& state)> updated{};  // as the apply of the change left it
  int changedAfterImport = 0;  // objects that an import cannot read whole, so the next apply updates
  std::function<void(const Output& plan)> reimported{};  // the first plan after the import
  std::function<void(const Output& destroy)> destroyed{};
};

// Takes the example through its life with the development host, which must be pointed at
// the sandbox and the workspace.
void liveThrough(const ExampleLife& life, const Sandbox& sandbox, const Workspace& workspace, const Devhost& devhost);

}  // namespace devhost_test
