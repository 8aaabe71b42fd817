#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "devhost/graph.hpp"
#include "devhost/interrupt.hpp"
#include "devhost/planning.hpp"
#include "devhost/progress.hpp"
#include "devhost/report.hpp"

namespace devhost {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string secondsSince(Clock::time_point start) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs", std::chrono::duration<double>(Clock::now() - start).count());
  return text;
}

std::string idOf(const json& state) {
  std::string id = recordedId(state);
  return id.empty() ? "" : " [id=" + id + "]";
}

// The name an object is planned with, "" when its type has none.
std::string plannedNameOf(const Change& change) {
  if (!change.planned.is_object()) return "";
  auto name = change.planned.find("name");
  return name != change.planned.end() && name->is_string() ? name->get<std::string>() : "";
}

std::vector<std::string> textsOf(const std::vector<Address>& addresses) {
  std::vector<std::string> texts;
  for (const auto& address : addresses) texts.push_back(address.text());
  return texts;
}

class Applier {
 public:
  Applier(Run& run, const Configuration& configuration, Plan& plan, StateFile& state)
      : run_(run),
        configuration_(configuration),
        plan_(plan),
        state_(state),
        recorder_(state),
        progress_(run.console, run.progressEvery, run.interrupted) {
    for (std::size_t i = 0; i < plan_.changes.size(); ++i) index_[plan_.changes[i].address] = i;
  }

  Applied run() {
    Edges waitsFor = order();
    if (auto cycle = findCycle(waitsFor)) {
      reportError(run_.console, state_.path(),
                  "the recorded dependencies form a cycle through " + plan_.changes[cycle->front()].address.text());
      return {.failed = true};
    }
    if (changesSomething()) {
      if (auto writable = state_.checkWritable(); !writable) {
        run_.console.warn("Error: " + writable.error().message + "; nothing was applied, as it could not be recorded");
        return {.failed = true};
      }
    }
    auto outcomes = walk(
        waitsFor, run_.parallelism, [this](std::size_t i, const Settle& settle) { return guardedStep(i, settle); },
        run_.stop);
    // Also waits for the objects done but not yet on disk, which report themselves then.
    auto folded = recorder_.finish();
    bool failed = notRecorded_;
    if (!folded) {
      run_.console.warn("Error: " + folded.error().message + "; what was recorded is kept in " + state_.journalPath() +
                        ", which is taken into the state when it is next read");
      failed = true;
    }
    // The moves were made in the state before the apply began, so they went to disk with
    // its first write, whatever became of the objects.
    if (!failed)
      counts_.move = static_cast<int>(
          std::ranges::count_if(plan_.changes, [](const Change& change) { return change.movedFrom.has_value(); }));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Change& change = plan_.changes[i];
      switch (outcomes[i].outcome) {
        case Outcome::Done: break;
        case Outcome::Failed:
          failed = true;
          if (withheld_.contains(i)) run_.console.say(change.address.text() + ": not applied");
          break;
        case Outcome::Skipped:
          failed = true;
          if (withheld_.contains(outcomes[i].because)) {
            run_.console.say(change.address.text() + ": not applied");
          } else {
            run_.console.say(change.address.text() + ": not applied, because " +
                             plan_.changes[outcomes[i].because].address.text() + " failed");
          }
          break;
        case Outcome::NotRun:
          failed = true;
          if (change.action != Action::None) run_.console.say(change.address.text() + ": not applied");
          break;
      }
    }
    reportNotStarted(outcomes);
    std::lock_guard lock(counting_);
    reportUnrecorded();
    return {.counts = counts_, .failed = failed};
  }

 private:
  bool changesSomething() const {
    return std::ranges::any_of(plan_.changes, [](const Change& change) {
      return change.action != Action::None || !change.importId.empty() || change.movedFrom;
    });
  }

  void reportNotStarted(const std::vector<NodeOutcome>& outcomes) const {
    if (run_.interrupted == nullptr || !*run_.interrupted) return;
    std::size_t notStarted = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      bool started = outcomes[i].outcome != Outcome::NotRun && !withheld_.contains(i);
      if (!started && plan_.changes[i].action != Action::None) ++notStarted;
    }
    run_.console.say(
        base::format("Interrupted: %d %s not started", notStarted, notStarted == 1 ? "object was" : "objects were"));
  }

  // Objects the service now holds that the state file does not know: without their
  // identifiers the user could neither manage nor find them.
  void reportUnrecorded() const {
    if (unrecorded_.empty()) return;
    std::string text = "Error: these objects were created but could not be recorded in " + state_.path() +
                       "; once it can be written, bring each into it with the same -config and -state:";
    for (const auto& [address, id] : unrecorded_) text += "\n  plinthar-devhost import " + address.text() + " " + id;
    run_.console.warn(text);
  }

  // Declared objects after what they refer to; a destroyed object after every object whose
  // recorded configuration referred to it, so that nothing is left pointing at it.
  Edges order() const {
    // waitsFor[i] lists the positions that must finish before i. If an alert at 1 refers to a
    // group at 0, waitsFor[1] holds 0. If the group is to be deleted and the alert's recorded
    // dependencies name it, the edge is turned round and waitsFor[0] holds 1.
    Edges waitsFor(plan_.changes.size());
    for (std::size_t i = 0; i < plan_.changes.size(); ++i) {
      for (const auto& target : plan_.changes[i].dependencies) {
        if (auto found = index_.find(target); found != index_.end()) waitsFor[i].push_back(found->second);
      }
      for (const auto& target : plan_.changes[i].priorDependencies) {
        // Recorded dependencies are texts, so they are parsed first; one that does not parse or is
        // not in the plan adds no edge.
        auto address = parseAddress(target);
        auto found = address ? index_.find(*address) : index_.end();
        if (found != index_.end() && plan_.changes[found->second].action == Action::Delete) {
          waitsFor[found->second].push_back(i);
        }
      }
    }
    return waitsFor;
  }

  StepEnd guardedStep(std::size_t i, const Settle& settle) {
    Change& change = plan_.changes[i];
    try {
      bool done = step(i, change);
      // Nothing more can be sent to a plug-in that went away.
      if (run_.plugin.broken()) run_.stop = true;
      if (!done) return StepEnd::Failed;
      // Done once what it recorded is on disk, so that nothing that refers to it starts
      // before; this worker goes on meanwhile.
      auto queued = recorder_.afterWrites([settle, i](const base::Status& written) { settle(i, written.has_value()); });
      return queued ? StepEnd::Pending : StepEnd::Failed;
    } catch (const std::exception& fault) {
      reportError(run_.console, change.address.text(), std::string("internal error: ") + fault.what());
      return StepEnd::Failed;
    }
  }

  // Shows that object i's change begins, unless a stop came meanwhile. An output closed
  // under the run shows only as this line fails, which may be after an object before it was
  // handed to the writer: then too the change does not begin. From just before the line,
  // `work` counts the object among those in flight, so that an interrupt that follows the
  // line waits for it and says so, however long the change takes to be sent.
  bool begin(std::size_t i, const Change& change, const char* doing, const std::string& line,
             std::optional<Progress::Work>& work) {
    if (!run_.stop) {
      work.emplace(progress_, change.address.text(), doing);
      if (run_.console.say(line)) return true;
      work.reset();
    }
    std::lock_guard lock(counting_);
    withheld_.insert(i);
    return false;
  }

  bool step(std::size_t i, Change& change) {
    if (!change.importId.empty() && !importObject(change)) return false;
    switch (change.action) {
      case Action::None:
        if (!change.importId.empty()) return true;  // recorded by the import
        return record(change, change.address.mode == Mode::Data ? change.planned : change.prior);
      case Action::Create: return create(i, change);
      case Action::Update: return update(i, change);
      case Action::Replace: return replace(i, change);
      case Action::Delete: return destroy(i, change);
      case Action::Read: return read(change);
    }
    return false;
  }

  // The object read at plan time goes into the state first, so that it is managed even
  // when the change the configuration makes to it fails; on disk before the change begins.
  bool importObject(const Change& change) {
    run_.console.say(change.address.text() + ": Importing..." + idOf(change.prior));
    if (!record(change, change.prior) || !recorder_.flush()) return false;
    run_.console.say(change.address.text() + ": Import complete" + idOf(change.prior));
    count(&Counts::import);
    return true;
  }

  // Within a replace the old object is gone already, so a stop does not hold the new one back.
  bool create(std::size_t i, Change& change, bool replacing = false) {
    if (!resolveLate(change)) return false;
    std::string creating = change.address.text() + ": Creating...";
    std::optional<Progress::Work> work;
    if (replacing) {
      work.emplace(progress_, change.address.text(), "creating");
      run_.console.say(creating);
    } else if (!begin(i, change, "creating", creating, work)) {
      return false;
    }
    // Before the create is sent, so that a run stopped before its outcome is recorded tells
    // the next one, which would otherwise create the object a second time.
    auto noted = noteCreate(
        [&] { return recorder_.intend({.address = change.address, .plannedName = plannedNameOf(change)}); });
    if (!noted) {
      reportError(run_.console, change.address.text(), noted.error().message + "; the create was not sent");
      run_.stop = true;
      notRecorded_ = true;
      return false;
    }
    auto start = Clock::now();
    auto applied = applyChange(change, [this, address = change.address, start](const std::optional<std::string>& id) {
      if (!id) return;  // reported at once
      run_.console.say(address.text() + ": Creation complete after " + secondsSince(start) + *id);
      count(&Counts::add);
    });
    if (!applied) return false;
    if (applied->is_null()) {
      reportError(run_.console, change.address.text(), "the plug-in reported no object after the create");
      return false;
    }
    return true;
  }

  bool update(std::size_t i, Change& change) {
    if (!resolveLate(change)) return false;
    if (change.action == Action::Replace) return replace(i, change);
    if (change.action == Action::None) return record(change, change.prior);
    std::optional<Progress::Work> work;
    if (!begin(i, change, "modifying", change.address.text() + ": Modifying..." + idOf(change.prior), work)) {
      return false;
    }
    auto start = Clock::now();
    auto applied = applyChange(change, [this, address = change.address, start](const std::optional<std::string>& id) {
      if (!id) {
        run_.console.say(address.text() + ": no longer exists; it was removed from the state");
      } else {
        run_.console.say(address.text() + ": Modifications complete after " + secondsSince(start) + *id);
      }
      count(&Counts::change);
    });
    return applied.has_value();
  }

  bool replace(std::size_t i, Change& change) {
    if (!destroy(i, change)) return false;
    // The removal goes to disk before the new object's intent, which it would otherwise end.
    if (auto flushed = recorder_.flush(); !flushed) return false;
    // The plan was made against the old object; the new one is planned from nothing.
    change.prior = json();
    if (change.configUnknown.empty() && !planResource(run_, change)) return false;
    return create(i, change, true);
  }

  bool destroy(std::size_t i, Change& change) {
    std::optional<Progress::Work> work;
    if (!begin(i, change, "destroying", change.address.text() + ": Destroying..." + idOf(change.prior), work)) {
      return false;
    }
    auto start = Clock::now();
    Change removal = change;
    removal.planned = json();
    removal.plannedUnknown = json::array();
    removal.config = json();
    auto applied = applyChange(removal, [this, address = change.address, start](const std::optional<std::string>& id) {
      if (id) return;  // reported at once
      run_.console.say(address.text() + ": Destruction complete after " + secondsSince(start));
      count(&Counts::destroy);
    });
    if (!applied) return false;
    if (!applied->is_null()) {
      reportError(run_.console, change.address.text(), "the plug-in reported the object still there after the destroy");
      return false;
    }
    return true;
  }

  bool read(Change& change) {
    if (!resolveLate(change)) return false;
    run_.console.say(change.address.text() + ": Reading...");
    auto start = Clock::now();
    if (!readDataSource(run_, change)) return false;
    return record(change, change.planned, [this, address = change.address, start, id = idOf(change.planned)] {
      run_.console.say(address.text() + ": Read complete after " + secondsSince(start) + id);
    });
  }

  // Sends ApplyResourceChange and records what it returned, also after a failure, so that
  // the state keeps track of an object made before the failure. The new state, or nothing
  // when the change failed; once a change that did not fail is on disk, `done` is told the
  // object's " [id=...]" (nothing when it is gone).
  std::optional<json> applyChange(const Change& change, std::function<void(const std::optional<std::string>&)> done) {
    auto answer = callFor(run_.plugin, run_.console, change.address.text(), "ApplyResourceChange",
                          {{"type", change.address.type},
                           {"prior_state", change.prior},
                           {"planned_state", change.planned},
                           {"planned_unknown", change.plannedUnknown},
                           {"config", change.config}});
    if (!answer) return std::nullopt;
    auto returned = answer->result.find("new_state");
    json newState = returned == answer->result.end() ? json() : *returned;
    bool failed = answer->failed();
    if (failed && newState.is_null() && isCreate(change) && answer->mayHaveTakenEffect()) {
      // Ending the intent would let the next apply make a second object.
      reportMayExist(change);
      return std::nullopt;
    }
    if (failed && newState.is_null() && isCreate(change) && refusedAsExisting(*answer)) reportExists(change);
    std::function<void()> then;
    if (!failed) {
      std::optional<std::string> id;
      if (!newState.is_null()) id = idOf(newState);
      then = [done = std::move(done), id = std::move(id)] { done(id); };
    }
    bool recorded = record(change, newState, std::move(then));
    // The record ends the create's intent once it is on disk.
    if (recorded && isCreate(change)) {
      (void)recorder_.afterWrites([](const base::Status& written) {
        if (written) createSettled();
      });
    }
    if (!recorded || failed) return std::nullopt;
    return newState;
  }

  static bool isCreate(const Change& change) { return change.prior.is_null() && !change.planned.is_null(); }

  static bool refusedAsExisting(const Answer& answer) {
    return std::ranges::any_of(answer.diagnostics,
                               [](const Diagnostic& d) { return d.error && d.cause == "conflict"; });
  }

  // A create the service refused because it holds that object already: it is brought under
  // the configuration by importing it, not by creating it again.
  void reportExists(const Change& change) const {
    std::string address = change.address.text();
    reportError(run_.console, address,
                "the service already holds this object; to manage it from this configuration, import it with the "
                "same -config and -state:\n  plinthar-devhost import " +
                    address + " <id>\nor add an import block for it");
  }

  // A create that failed after it was sent, without an answer that says it was refused: its
  // intent stays, so that plans list it until its object is imported or made anew.
  void reportMayExist(const Change& change) const {
    std::string address = change.address.text();
    std::string name = plannedNameOf(change);
    std::string named = name.empty() ? "it" : "an object named " + json(name).dump();
    reportError(run_.console, address,
                "the create was sent but its outcome is not known, so the object may exist in the service; if " +
                    named + " is there, import it with the same -config and -state:\n  plinthar-devhost import " +
                    address + " <id>\nuntil then each plan lists it among the creates in flight");
  }

  // A configuration that held values unknown at plan time is resolved again now that
  // what it refers to exists, and planned anew.
  bool resolveLate(Change& change) {
    if (change.configUnknown.empty()) return true;
    const Declaration* declaration = configuration_.find(change.address);
    // The declaration is resolved as a whole again, with lookup supplying values from the recorded
    // state in place of those the plan lacked.
    if (declaration == nullptr || !resolveConfiguration(run_, change, *declaration, lookup())) return false;
    if (!change.configUnknown.empty()) {
      reportError(run_.console, change.address.text(),
                  "its configuration is still unknown after what it refers to was applied");
      return false;
    }
    // A data source has no change to plan; read fetches it next.
    return change.address.mode == Mode::Data || planResource(run_, change);
  }

  // After apply every reference is known: it takes the value the state now holds.
  Lookup lookup() {
    return [this](const Reference& reference) -> base::Result<Resolution> {
      // The value comes from the recorder, not from the plan, so it includes what the plug-in
      // filled in. The edges made by order let the target finish first.
      auto entry = recorder_.find(reference.target);
      if (!entry) return base::failf("${%s}: %s does not exist", reference.text, reference.target.text());
      auto value = valueAt(entry->state, reference);
      if (!value) return std::unexpected(value.error());
      return Resolution{.known = true,
                        .value = std::move(*value),
                        .sensitive = isSensitiveValue(run_.schema, reference, entry->sensitive)};
    };
  }

  // Hands the object's new state (null: it is gone) to the state file's writer and goes on;
  // `then` runs once it is on disk, as the object is not done before. A state that cannot be
  // written stops the run, since what follows would not be recorded; an object created all
  // the same is kept for the report.
  bool record(const Change& change, const json& newState, std::function<void()> then = {}) {
    std::optional<StateEntry> entry;
    if (!newState.is_null()) {
      entry = StateEntry{.address = change.address,
                         .state = newState,
                         .dependencies = change.declared ? textsOf(change.dependencies) : change.priorDependencies,
                         .sensitive = change.sensitive};
    }
    bool created = change.address.mode == Mode::Managed && change.prior.is_null() && !newState.is_null();
    std::string id = created ? recordedId(newState) : "";
    auto recorded = recorder_.record(change.address, std::move(entry),
                                     [this, address = change.address, created, id,
                                      then = std::move(then)](const base::Status& written) {
                                       if (!written) return notRecorded(address, created, id, written.error());
                                       if (then) then();
                                     });
    if (recorded) return true;
    notRecorded(change.address, created, id, recorded.error());
    return false;
  }

  void notRecorded(const Address& address, bool created, const std::string& id, const base::Error& error) {
    reportError(run_.console, address.text(), error.message);
    run_.stop = true;
    notRecorded_ = true;
    if (!created) return;
    std::lock_guard lock(counting_);
    unrecorded_.emplace_back(address, id);
  }

  // Takes a pointer to the member to raise, so that the locking is written once for the three
  // counters.
  void count(int Counts::*member) {
    std::lock_guard lock(counting_);
    ++(counts_.*member);
  }

  Run& run_;
  const Configuration& configuration_;
  Plan& plan_;
  StateFile& state_;
  std::map<Address, std::size_t> index_;
  StateRecorder recorder_;
  std::mutex counting_;
  Counts counts_;
  std::vector<std::pair<Address, std::string>> unrecorded_;  // and their identifiers
  std::atomic<bool> notRecorded_ = false;                    // a change that is not on disk
  std::set<std::size_t> withheld_;                           // changes a stop held back as they began
  Progress progress_;                                        // last: its watcher ends before the rest goes
};

}  // namespace

// The plan is not const because steps write late values, new plans and cleared prior states into
// it; afterwards it may differ from what the caller passed.
Applied applyPlan(Run& run, const Configuration& configuration, Plan& plan, StateFile& state) {
  return Applier(run, configuration, plan, state).run();
}

}  // namespace devhost
