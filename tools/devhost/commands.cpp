#include "devhost/commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/flags.hpp"
#include "devhost/configuration.hpp"
#include "devhost/diagnosis.hpp"
#include "devhost/log_file.hpp"
#include "devhost/moves.hpp"
#include "devhost/plan.hpp"
#include "devhost/references.hpp"
#include "devhost/render.hpp"
#include "devhost/report.hpp"
#include "devhost/schema.hpp"
#include "devhost/session.hpp"
#include "devhost/state.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kChangesPresent = 2;
constexpr std::string_view kPluginName = "plinthar-provider-orvant";

// Everything a command works with once the plug-in is up.
struct Workbench {
  Options options;
  Console& console;
  std::atomic<bool>& stop;
  Configuration configuration;
  StateFile state;
  // Borrowed from the session runCommand holds, so the bench must not outlive it.
  Session& plugin;
  // Empty until withPlugin fills it in; run() is of use only after that.
  PluginSchema schema;

  const std::atomic<bool>* interrupted;
  bool stateIsNew = false;    // the state file did not exist when the run began
  std::vector<Move> moves{};  // what the moved blocks moved in the state

  Run run() {
    return Run{plugin, schema, console, options.parallelism, stop, options.progressEvery, interrupted, &configuration};
  }
};

void fail(Console& console, std::string_view message) { console.warn("Error: " + std::string(message)); }

bool isStateCommand(Command command) {
  return command == Command::StateList || command == Command::StateShow || command == Command::StateMove ||
         command == Command::StateRemove;
}

bool needsConfiguration(Command command) { return command != Command::Show && !isStateCommand(command); }

// Only showing an object needs the plug-in, whose schema tells which values are sensitive;
// the other state commands work on the file alone, also when its types are unknown.
bool needsPlugin(Command command) {
  return command != Command::StateList && command != Command::StateMove && command != Command::StateRemove;
}

bool readsOnly(Command command) {
  return command == Command::Show || command == Command::Plan || command == Command::StateList ||
         command == Command::StateShow;
}

// The state, its journal and the log all live beside the state file; said before any of
// them is opened, so that the message names the folder rather than whichever file came first.
base::Status stateFolderExists(const std::string& statePath) {
  std::filesystem::path folder = std::filesystem::path(statePath).parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  return base::failf(
      "the folder %s of the state file %s does not exist; create it, or give -state a file in an "
      "existing folder",
      folder.string(), statePath);
}

bool configure(Workbench& bench) {
  // Checked input: the provider block holds no references but variables.
  auto noObjects = [](const Reference& reference) -> base::Result<Resolution> {
    return base::failf("${%s}: the provider block cannot refer to other objects", reference.text);
  };
  auto provider = substitute(bench.configuration.provider, noObjects);
  if (!provider) {
    reportError(bench.console, "provider", provider.error().message);
    return false;
  }
  json params = {{"config", provider->config}};
  // Both calls get the same params. An empty or failed answer returns at once, so
  // ConfigureProvider is not sent a block that ValidateProviderConfig turned down.
  for (const char* method : {"ValidateProviderConfig", "ConfigureProvider"}) {
    auto answer = callFor(bench.plugin, bench.console, "provider", method, params);
    if (!answer || answer->failed()) return false;
  }
  return true;
}

void showPlan(Workbench& bench, const Plan& plan) {
  std::vector<std::string> drift;
  for (const auto& change : plan.changes) {
    auto lines = describeDrift(change, bench.schema);
    drift.insert(drift.end(), lines.begin(), lines.end());
  }
  if (!drift.empty()) {
    bench.console.say("Objects changed outside the configuration");
    bench.console.say("");
    for (const auto& line : drift) bench.console.say(line);
    bench.console.say("");
  }
  bool described = false;
  for (const auto& change : plan.changes) {
    for (const auto& line : describeChange(change, bench.schema)) {
      bench.console.say(line);
      described = true;
    }
  }
  if (described) bench.console.say("");
  bench.console.say(planSummary(plan.counts()));
}

// Creates a stopped run may have made: the service may hold them without the state knowing.
void showIntents(Workbench& bench) {
  auto intents = bench.state.intents();
  if (intents.empty()) return;
  bool one = intents.size() == 1;
  std::string objects;
  std::string commands;
  for (const auto& intent : intents) {
    if (!objects.empty()) objects += ", ";
    objects += intent.address.text();
    if (!intent.plannedName.empty()) objects += " (" + json(intent.plannedName).dump() + ")";
    commands += "\n  plinthar-devhost import " + intent.address.text() + " <id>";
  }
  bench.console.say(
      base::format("%d %s in flight when a run stopped: %s; if %s in the service, import %s with "
                   "the same -config and -state:%s\notherwise this plan creates %s again",
                   intents.size(), one ? "create was" : "creates were", objects, one ? "it exists" : "they exist",
                   one ? "it" : "them", commands, one ? "it" : "them"));
  bench.console.say("");
}

// A mistyped -state would otherwise show only as every object planned anew.
void sayIfStateIsNew(const Workbench& bench) {
  if (bench.stateIsNew && !bench.configuration.declarations.empty()) {
    bench.console.say(bench.options.state + " does not exist yet: this plan starts from an empty state");
    bench.console.say("");
  }
}

// The plan is made on the state as the moves left it; each moved object says so.
Plan planMoved(Workbench& bench, Run& run, PlanMode mode) {
  Plan plan = makePlan(run, bench.configuration, bench.state, mode);
  for (const auto& move : bench.moves) {
    auto change = std::ranges::find(plan.changes, move.to, &Change::address);
    if (change != plan.changes.end()) change->movedFrom = move.from;
  }
  return plan;
}

void sayMoves(Workbench& bench) {
  for (const auto& move : bench.moves) bench.console.say(movedLine(move));
}

int plan(Workbench& bench) {
  sayIfStateIsNew(bench);
  showIntents(bench);
  Run run = bench.run();
  Plan plan = planMoved(bench, run, PlanMode::Normal);
  if (plan.failed) return kFailure;
  showPlan(bench, plan);
  return bench.options.detailedExitCode && plan.hasChanges() ? kChangesPresent : kSuccess;
}

std::string resultLine(std::string_view verb, const Applied& applied) {
  std::string leading;
  if (applied.counts.import > 0) leading += base::format("%d imported, ", applied.counts.import);
  if (applied.counts.move > 0) leading += base::format("%d moved, ", applied.counts.move);
  return base::format("%s %s Resources: %s%d added, %d changed, %d destroyed.", verb,
                      applied.failed ? "failed." : "complete!", leading, applied.counts.add, applied.counts.change,
                      applied.counts.destroy);
}

int carryOut(Workbench& bench, PlanMode mode, std::string_view verb) {
  if (mode == PlanMode::Normal) {
    sayIfStateIsNew(bench);
    showIntents(bench);
  }
  Run run = bench.run();
  Plan plan = planMoved(bench, run, mode);
  if (plan.failed) return kFailure;
  showPlan(bench, plan);
  bool changes = plan.hasChanges();
  // Moves are made in the state alone: no object's progress follows for them.
  Counts counts = plan.counts();
  if (counts.import + counts.add + counts.change + counts.destroy > 0) bench.console.say("");
  // Even without changes this records what the refresh found.
  Applied applied = applyPlan(run, bench.configuration, plan, bench.state);
  if (changes || applied.failed) {
    bench.console.say("");
    bench.console.say(resultLine(verb, applied));
  }
  return applied.failed ? kFailure : kSuccess;
}

int refresh(Workbench& bench) {
  sayMoves(bench);
  Run run = bench.run();
  Plan plan = makePlan(run, bench.configuration, bench.state, PlanMode::Refresh);
  if (plan.failed) return kFailure;
  for (const auto& change : plan.changes) {
    if (change.address.mode == Mode::Data) continue;
    if (!change.planned.is_null()) {
      bench.console.say(change.address.text() + ": Refresh complete");
      continue;
    }
    std::string why = change.goneBecause.empty() ? "" : " (" + change.goneBecause + ")";
    bench.console.say(change.address.text() + ": no longer exists" + why + "; it is removed from the state");
  }
  return applyPlan(run, bench.configuration, plan, bench.state).failed ? kFailure : kSuccess;
}

int import(Workbench& bench) {
  auto address = parseAddress(bench.options.arguments[0]);
  if (!address || address->mode != Mode::Managed) {
    fail(bench.console, address ? "only resources can be imported" : address.error().message);
    return kFailure;
  }
  const std::string& id = bench.options.arguments[1];
  std::string where = address->text();
  if (bench.schema.blockOf(*address) == nullptr) {
    fail(bench.console, base::format("%s: unknown resource type \"%s\"", where, address->type));
    return kFailure;
  }
  if (bench.state.find(*address) != nullptr) {
    fail(bench.console, base::format("%s is already in the state %s", where, bench.state.path()));
    return kFailure;
  }
  // An object the configuration does not declare would be planned for destruction at once.
  const Declaration* declaration = bench.configuration.find(*address);
  if (declaration == nullptr) {
    fail(bench.console, base::format("%s is not declared in %s", where, bench.configuration.file));
    return kFailure;
  }
  sayMoves(bench);
  bench.console.say(where + ": Importing " + id + "...");
  auto answer = callFor(bench.plugin, bench.console, where, "ImportResourceState",
                        {{"type", address->type}, {"id", id}});
  if (!answer || answer->failed()) return kFailure;
  auto imported = answer->result.find("state");
  if (imported == answer->result.end() || !imported->is_object()) {
    reportError(bench.console, where, "the plug-in returned no state for " + id);
    return kFailure;
  }
  StateEntry entry{.address = *address, .state = *imported};
  for (const auto& target : dependenciesOf(*declaration)) entry.dependencies.push_back(target.text());
  bench.state.put(std::move(entry));
  if (auto saved = bench.state.save(); !saved) {
    fail(bench.console, saved.error().message);
    return kFailure;
  }
  bench.console.say(where + ": Import complete [id=" + id + "]");
  return kSuccess;
}

int show(Workbench& bench) {
  auto lines = describeState(bench.state, bench.schema);
  if (lines.empty()) bench.console.say("The state " + bench.state.path() + " holds no objects.");
  for (const auto& line : lines) bench.console.say(line);
  return kSuccess;
}

// "orvant_alert.cpux is not in the state state.json; did you mean orvant_alert.cpu?": the
// nearest name of the same type, else the same name under the nearest type.
std::string notHeld(const StateFile& state, const Address& address) {
  std::string text = address.text();
  if (state.entries().empty()) {
    return base::format("%s is not in the state %s, which holds no objects", text, state.path());
  }
  std::vector<std::string_view> names;
  std::vector<std::string_view> types;
  for (const auto& entry : state.entries()) {
    if (entry.address.mode != address.mode) continue;
    if (entry.address.type == address.type) names.push_back(entry.address.name);
    if (entry.address.name == address.name) types.push_back(entry.address.type);
  }
  Address near = address;
  if (auto name = common::nearestName(address.name, names); !name.empty()) {
    near.name = name;
  } else if (auto type = common::nearestName(address.type, types); !type.empty()) {
    near.type = type;
  }
  return base::format("%s is not in the state %s%s", text, state.path(),
                      near == address ? "; plinthar-devhost state list shows what it holds"
                                      : base::format("; did you mean %s?", near.text()));
}

// The object of the state an argument names.
base::Result<const StateEntry*> heldAt(const StateFile& state, std::string_view text) {
  auto address = parseAddress(text);
  if (!address) return std::unexpected(address.error());
  const StateEntry* entry = state.find(*address);
  if (entry == nullptr) return base::fail(notHeld(state, *address));
  return entry;
}

int stateList(const StateFile& state, Console& console) {
  if (state.entries().empty()) console.warn("The state " + state.path() + " holds no objects.");
  for (const auto& entry : state.entries()) console.say(entry.address.text());
  return kSuccess;
}

int stateShow(Workbench& bench) {
  auto entry = heldAt(bench.state, bench.options.arguments[0]);
  if (!entry) {
    fail(bench.console, entry.error().message);
    return kFailure;
  }
  for (const auto& line : describeEntry(**entry, bench.schema)) bench.console.say(line);
  return kSuccess;
}

// Writes the state as the command left it: atomically, the journal folded in.
int saveState(StateFile& state, Console& console, const std::string& done) {
  if (auto saved = state.save(); !saved) {
    fail(console, saved.error().message);
    return kFailure;
  }
  console.say(done);
  return kSuccess;
}

int stateMove(const Options& options, StateFile& state, Console& console) {
  auto from = heldAt(state, options.arguments[0]);
  if (!from) {
    fail(console, from.error().message);
    return kFailure;
  }
  auto to = parseAddress(options.arguments[1]);
  if (!to) {
    fail(console, to.error().message);
    return kFailure;
  }
  const Address& source = (*from)->address;
  std::string problem;
  if (*to == source) {
    problem = source.text() + " is already its address";
  } else if (to->mode != source.mode || to->type != source.type) {
    problem = "an object keeps its type: " + source.text() + " cannot move to " + to->text();
  } else if (state.find(*to) != nullptr) {
    problem = base::format(
        "the state %s already holds %s; remove it first (plinthar-devhost state rm %s) if it is "
        "to go",
        state.path(), to->text(), to->text());
  }
  if (!problem.empty()) {
    fail(console, base::format("cannot move %s to %s: %s", source.text(), to->text(), problem));
    return kFailure;
  }
  Move move{.from = source, .to = *to};
  applyMoves(state, {move});
  return saveState(state, console,
                   base::format("Moved %s to %s in the state %s; the configuration must now declare it as %s",
                                move.from.text(), move.to.text(), state.path(), move.to.text()));
}

int stateRemove(const Options& options, StateFile& state, Console& console) {
  auto held = heldAt(state, options.arguments[0]);
  if (!held) {
    fail(console, held.error().message);
    return kFailure;
  }
  Address address = (*held)->address;
  std::string text = address.text();
  std::string id = recordedId((*held)->state);
  state.remove(address);
  std::string done = base::format("Removed %s from the state %s.", text, state.path());
  if (address.mode == Mode::Data) {
    done += " A data source is only read: the next plan reads it again if the configuration declares it.";
  } else {
    done += " The object was not deleted: it stays in the service, no longer managed";
    done += id.empty() ? "." : base::format(" (plinthar-devhost import %s %s brings it back).", text, id);
    done += " A configuration that still declares it creates it again.";
  }
  return saveState(state, console, done);
}

// The state commands that need neither the configuration nor the plug-in.
int onStateAlone(const Options& options, StateFile& state, Console& console) {
  switch (options.command) {
    case Command::StateList: return stateList(state, console);
    case Command::StateMove: return stateMove(options, state, console);
    case Command::StateRemove: return stateRemove(options, state, console);
    default: return kFailure;
  }
}

int dispatch(Workbench& bench) {
  switch (bench.options.command) {
    case Command::Plan: return plan(bench);
    case Command::Apply: return carryOut(bench, PlanMode::Normal, "Apply");
    case Command::Destroy: return carryOut(bench, PlanMode::Destroy, "Destroy");
    case Command::Refresh: return refresh(bench);
    case Command::Import: return import(bench);
    case Command::Show: return show(bench);
    case Command::StateShow: return stateShow(bench);
    case Command::StateList:
    case Command::StateMove:
    case Command::StateRemove: return onStateAlone(bench.options, bench.state, bench.console);
  }
  return kFailure;
}

// What the plug-in's own validation finds in each object, shown at the attribute's place in
// the file: required attributes left out (it alone knows their defaults) and its validators'
// verdicts. References are taken as not known yet; a path the schema checks already named is
// not named twice.
// Every text that holds a reference or a variable becomes a value not known yet.
void markReferencesUnknown(json& value, json& path, json& unknown) {
  if (value.is_string() && value.get_ref<const std::string&>().find("${") != std::string::npos) {
    value = nullptr;
    unknown.push_back(path);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      path.push_back(key);
      markReferencesUnknown(member, path, unknown);
      path.erase(path.size() - 1);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      path.push_back(i);
      markReferencesUnknown(value[i], path, unknown);
      path.erase(path.size() - 1);
    }
  }
}

void addPluginProblems(const Workbench& bench, std::vector<Problem>& problems) {
  auto named = [&](const Address& address, const json& path) {
    return std::ranges::any_of(problems, [&](const Problem& problem) {
      return problem.address == address && (problem.path == path || problem.path.empty() || path.empty());
    });
  };
  std::vector<Problem> found;
  for (const auto& declaration : bench.configuration.declarations) {
    const Address& address = declaration.address;
    if (bench.schema.blockOf(address) == nullptr) continue;
    json config = declaration.body;
    json path = json::array();
    json unknown = json::array();
    markReferencesUnknown(config, path, unknown);
    auto answer = bench.plugin.call(address.mode == Mode::Data ? "ValidateDataSourceConfig" : "ValidateResourceConfig",
                                    {{"type", address.type}, {"config", config}, {"config_unknown", unknown}});
    if (!answer) return;  // the plug-in's failure shows at the next call
    for (const auto& diagnostic : answer->diagnostics) {
      json path = diagnostic.attribute.is_array() ? diagnostic.attribute : json::array();
      if (!diagnostic.error || named(address, path)) continue;
      found.push_back(
          {.address = address,
           .path = path,
           .message = bench.configuration.place(&address, path) + ": " + address.text() + ": " + diagnostic.summary});
    }
  }
  problems.insert(problems.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

// Checks everything the plug-in's schema can tell before anything is planned.
base::Status checkInput(Workbench& bench) {
  if (needsConfiguration(bench.options.command)) {
    auto problems = configurationProblems(bench.configuration, bench.schema);
    addPluginProblems(bench, problems);
    orderByPlace(bench.configuration, problems);
    // All but the last are shown here; the last is the run's error.
    for (std::size_t i = 0; i + 1 < problems.size(); ++i) fail(bench.console, problems[i].message);
    if (!problems.empty()) return base::fail(problems.back().message);
    // Moved first, so that the imports and the plan see each object where it now is; only
    // in memory until the command writes the state, as plan never does.
    auto moves = resolveMoves(bench.configuration, bench.state);
    if (!moves) return std::unexpected(moves.error());
    applyMoves(bench.state, *moves);
    bench.moves = std::move(*moves);
    if (auto fine = checkImports(bench.configuration, bench.state); !fine) return fine;
  }
  return checkState(bench.state, bench.schema);
}

int withPlugin(Workbench& bench) {
  auto schema = bench.plugin.call("GetSchema", json::object());
  auto parsed = schema ? PluginSchema::from(schema->result)
                       : base::Result<PluginSchema>(std::unexpected(schema.error()));
  if (!parsed) {
    fail(bench.console, parsed.error().message);
    return kFailure;
  }
  bench.schema = std::move(*parsed);
  if (auto fine = checkInput(bench); !fine) {
    fail(bench.console, fine.error().message);
    return kFailure;
  }
  if (needsConfiguration(bench.options.command) && !configure(bench)) return kFailure;
  return dispatch(bench);
}

}  // namespace

std::string pluginPath(const Options& options) {
  if (!options.plugin.empty()) return options.plugin;
  // A variable that is set but empty counts as not set.
  if (const char* fromEnvironment = std::getenv("PLINTHAR_PLUGIN"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::error_code ignored;
  // On Linux this link names the running program: /opt/tools/devhost leads to
  // /opt/tools/plinthar-provider-orvant. If it cannot be read, self is empty and the result is the
  // bare file name.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return (self.parent_path() / kPluginName).string();
}

int runCommand(const Options& options, Console& console, std::atomic<bool>& stop,
               const std::atomic<bool>* interrupted) {
  std::optional<Configuration> configuration;
  if (needsConfiguration(options.command)) {
    auto loaded = loadConfiguration(options.config);
    if (!loaded) {
      fail(console, loaded.error().message);
      return kFailure;
    }
    configuration = std::move(*loaded);
  }
  // Once, so that the lock, the journal and the writes go to the one file however it is named.
  auto statePath = resolveStatePath(options.state);
  if (!statePath) {
    fail(console, statePath.error().message);
    return kFailure;
  }
  if (auto folder = stateFolderExists(*statePath); !folder) {
    fail(console, folder.error().message);
    return kFailure;
  }
  // Held to the end, so that no other run changes the state under this one. What only reads
  // writes nothing: a journal left by a killed run is taken in without being folded.
  bool onlyReads = readsOnly(options.command);
  auto lock = StateLock::take(*statePath, onlyReads ? StateLock::Mode::Shared : StateLock::Mode::Exclusive);
  if (!lock) {
    fail(console, lock.error().message);
    return kFailure;
  }
  // Neither the file nor a journal a killed run left beside it.
  std::error_code unseen;
  bool stateIsNew = !std::filesystem::exists(*statePath, unseen) &&
                    !std::filesystem::exists(*statePath + ".journal", unseen);
  auto state = onlyReads ? StateFile::read(*statePath) : StateFile::load(*statePath);
  if (!state) {
    fail(console, state.error().message);
    return kFailure;
  }
  if (!needsPlugin(options.command)) return onStateAlone(options, *state, console);
  auto log = LogFile::open(options.log.empty() ? defaultLogPath(options.state) : options.log, options.verbose);
  if (!log && onlyReads) {
    // A read-only file system is no reason not to look; the plug-in's lines then go only
    // where -verbose sends them.
    console.warn("Warning: " + log.error().message + "; the plug-in's log lines are not kept");
    log = LogFile::none(options.verbose);
  }
  if (!log) {
    fail(console, log.error().message);
    return kFailure;
  }
  LogFile* logFile = log->get();
  logFile->write("-- plinthar-devhost " + std::string(commandName(options.command)) + " --");
  auto session = Session::start({.plugin = pluginPath(options),
                                 .callTimeout = options.callTimeout,
                                 .onLog = [logFile](const std::string& line) { logFile->write(line); }});
  if (!session) {
    fail(console, session.error().message);
    return kFailure;
  }
  Workbench bench{options,           console,   stop, configuration.value_or(Configuration{}),
                  std::move(*state), **session, {},   interrupted,
                  stateIsNew};
  int status = withPlugin(bench);
  if (auto cause = sharedCause(console.failures(), bench.configuration.provider, bench.schema.provider)) {
    console.warn(*cause);
  }
  if (auto ended = (*session)->finish(); !ended) {
    fail(console, ended.error().message);
    return kFailure;
  }
  return status;
}

}  // namespace devhost
