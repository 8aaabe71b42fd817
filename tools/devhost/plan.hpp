#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"
#include "devhost/configuration.hpp"
#include "devhost/console.hpp"
#include "devhost/schema.hpp"
#include "devhost/session.hpp"
#include "devhost/state.hpp"

namespace devhost {

// What a run works with: the plug-in, its schema, the console, and how many objects may be
// worked on at once. Once `stop` is set (the user interrupted the run, the plug-in went
// away, the state cannot be written) no further object is started.
struct Run {
  Session& plugin;
  const PluginSchema& schema;
  Console& console;
  int parallelism = 10;
  std::atomic<bool>& stop;
  std::chrono::milliseconds progressEvery = std::chrono::seconds(10);  // "Still creating..." lines
  const std::atomic<bool>* interrupted = nullptr;  // set by the user's interrupt, not by other stops
  const Configuration* configuration = nullptr;    // to show where in it a diagnostic points
};

// Read: a data source whose configuration is known only once other objects are applied.
enum class Action { None, Create, Update, Replace, Delete, Read };

// What is to happen to one object, and what the plan knows of it.
struct Change {
  Address address{};
  Action action = Action::None;
  bool declared = false;                  // the configuration declares it
  std::string importId{};                 // not empty: an import block brings it in under this identifier
  std::optional<Address> movedFrom{};     // a moved block records it under this address from now on
  nlohmann::json prior{};                 // the state after refresh; null: none
  nlohmann::json recorded{};              // the state as the state file held it before the refresh; null: none
  std::string goneBecause{};              // the refresh found it gone: what the plug-in said of it, if anything,
  std::vector<std::string> goneDetail{};  // and the details it gave
  nlohmann::json config{};                // with references resolved; null when not declared
  nlohmann::json configUnknown = nlohmann::json::array();
  // Paths holding values taken from sensitive ones: of the configuration once resolved,
  // until then (a refresh resolves none) those the state recorded; and of the prior state.
  nlohmann::json sensitive = nlohmann::json::array();
  nlohmann::json priorSensitive = nlohmann::json::array();
  nlohmann::json planned{};  // the planned state (a data source: what was read)
  nlohmann::json plannedUnknown = nlohmann::json::array();
  nlohmann::json requiresReplace = nlohmann::json::array();
  std::vector<Address> dependencies{};           // what its configuration refers to
  std::vector<std::string> priorDependencies{};  // what the state says it referred to
};

struct Counts {
  int import = 0;
  int move = 0;
  int add = 0;
  int change = 0;
  int destroy = 0;
};

struct Plan {
  std::vector<Change> changes{};  // ordered by address
  bool failed = false;            // some object could not be planned; the errors were shown

  Counts counts() const;
  bool hasChanges() const {
    Counts all = counts();
    return all.import + all.move + all.add + all.change + all.destroy > 0;
  }
};

enum class PlanMode {
  Normal,   // make the objects what the configuration declares
  Destroy,  // destroy every object of the state
  Refresh,  // only read what exists
};

// Every mistake of the configuration that the plug-in's schema shows, each a message that
// says where: unknown types and provider, attributes not declared (with the nearest declared
// name), required ones left out, values of the wrong kind, block counts out of bounds,
// malformed references or ones to what is not declared, variables not set, and a cycle.
struct Problem {
  std::optional<Address> address{};  // none: the provider block, or the file as a whole
  nlohmann::json path = nlohmann::json::array();
  std::string message{};
};
std::vector<Problem> configurationProblems(const Configuration& configuration, const PluginSchema& schema);
// Sorts problems by their place in the file, top to bottom, so that a person can walk through them.
void orderByPlace(const Configuration& configuration, std::vector<Problem>& problems);
// "FILE:LINE:COLUMN: OBJECT: attribute "PATH": cause"; a null address is the provider block.
std::string problemText(const Configuration& configuration, const Address* address, const nlohmann::json& path,
                        const std::string& cause);
// Every object of the state is of a type the plug-in offers.
base::Status checkState(const StateFile& state, const PluginSchema& schema);

// The objects a declaration refers to, each once.
std::vector<Address> dependenciesOf(const Declaration& declaration);

// Refreshes what the state holds and plans every object, up to run.parallelism at once.
// Checked input is assumed.
Plan makePlan(Run& run, const Configuration& configuration, const StateFile& state, PlanMode mode);

// Carries out a plan in dependency order, writing the state file after every object.
// Counts what was done; `failed` tells whether everything went through.
struct Applied {
  Counts counts{};
  bool failed = false;
};
Applied applyPlan(Run& run, const Configuration& configuration, Plan& plan, StateFile& state);

}  // namespace devhost
