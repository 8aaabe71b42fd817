#include <map>
#include <stdexcept>

#include "devhost/graph.hpp"
#include "devhost/planning.hpp"
#include "devhost/report.hpp"

namespace devhost {

namespace {

using nlohmann::json;

// One object to plan: what declares it and what the state holds of it.
struct Subject {
  Address address;
  const Declaration* declaration = nullptr;
  const StateEntry* entry = nullptr;
  const ImportBlock* import = nullptr;  // to be imported before it is planned
};

// A refresh leaves out a declared managed object that the state does not hold, as there is nothing
// to read yet.
bool isPlanned(const Subject& subject, PlanMode mode) {
  if (subject.declaration == nullptr) return subject.entry != nullptr;
  // A refresh only reads what exists, and data sources, which may be read at any time.
  return mode != PlanMode::Refresh || subject.entry != nullptr || subject.address.mode == Mode::Data;
}

std::vector<Subject> subjectsOf(const Configuration& configuration, const StateFile& state, PlanMode mode) {
  std::map<Address, Subject> subjects;
  if (mode != PlanMode::Destroy) {
    for (const auto& declaration : configuration.declarations) {
      subjects[declaration.address] = {declaration.address, &declaration, nullptr};
    }
  }
  for (const auto& entry : state.entries()) {
    auto& subject = subjects[entry.address];
    subject.address = entry.address;
    subject.entry = &entry;
  }
  std::vector<Subject> planned;
  for (auto& [address, subject] : subjects) {
    if (mode == PlanMode::Normal && subject.declaration != nullptr && subject.entry == nullptr) {
      subject.import = configuration.importOf(address);
    }
    if (isPlanned(subject, mode)) planned.push_back(subject);
  }
  return planned;
}

// Whether the plan of `target` tells the value `reference` stands for. An object still to be
// made knows what its configuration gives; what the service fills in (its identifier, a
// computed value, or one a replacement only keeps from the old object) waits for the apply.
bool planKnows(const Change& target, const Reference& reference) {
  if (target.action == Action::Read || target.planned.is_null()) return false;
  if (touches(target.plannedUnknown, reference.path)) return false;
  bool made = target.address.mode == Mode::Managed &&
              (target.action == Action::Create || target.action == Action::Replace);
  if (!made) return true;
  if (reference.attribute() == "id" || !target.config.is_object()) return false;
  auto configured = target.config.find(reference.attribute());
  return configured != target.config.end() && !configured->is_null() &&
         !touches(target.configUnknown, json::array({reference.attribute()}));
}

class Planner {
 public:
  Planner(Run& run, const Configuration& configuration, const StateFile& state, PlanMode mode)
      : run_(run), mode_(mode), subjects_(subjectsOf(configuration, state, mode)) {
    for (const auto& subject : subjects_) {
      index_[subject.address] = plan_.changes.size();
      Change change{.address = subject.address, .declared = subject.declaration != nullptr};
      if (subject.declaration != nullptr) change.dependencies = dependenciesOf(*subject.declaration);
      if (subject.import != nullptr) change.importId = subject.import->id;
      if (subject.entry != nullptr) {
        change.prior = subject.entry->state;
        change.recorded = subject.entry->state;
        change.priorDependencies = subject.entry->dependencies;
        change.sensitive = subject.entry->sensitive;
        change.priorSensitive = subject.entry->sensitive;
      }
      plan_.changes.push_back(std::move(change));
    }
  }

  Plan run() {
    Edges waitsFor(subjects_.size());
    for (std::size_t i = 0; i < subjects_.size(); ++i) {
      for (const auto& target : plan_.changes[i].dependencies) {
        if (auto found = index_.find(target); found != index_.end()) waitsFor[i].push_back(found->second);
      }
    }
    auto outcomes = walk(
        waitsFor, run_.parallelism, [this](std::size_t i) { return guardedStep(i); }, run_.stop);
    bool cutShort = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].outcome == Outcome::Done) continue;
      plan_.failed = true;
      cutShort = cutShort || outcomes[i].outcome == Outcome::NotRun;
      if (outcomes[i].outcome == Outcome::Skipped) {
        reportError(run_.console, plan_.changes[i].address.text(),
                    "not planned, because " + plan_.changes[outcomes[i].because].address.text() +
                        " could not be planned");
      }
    }
    // What was in flight finished; what had not begun is no error of its own.
    if (cutShort && run_.interrupted != nullptr && *run_.interrupted) {
      run_.console.say("Interrupted while refreshing: nothing was changed");
    }
    return std::move(plan_);
  }

 private:
  // An exception is turned into a failure of this one object, with its address in the message. A
  // broken plug-in sets the shared stop flag, since further objects would need it too.
  bool guardedStep(std::size_t i) {
    try {
      bool done = step(plan_.changes[i], subjects_[i]);
      if (run_.plugin.broken()) run_.stop = true;
      return done;
    } catch (const std::exception& fault) {
      reportError(run_.console, plan_.changes[i].address.text(), std::string("internal error: ") + fault.what());
      return false;
    }
  }

  bool step(Change& change, const Subject& subject) {
    if (change.address.mode == Mode::Data) return stepData(change, subject);
    if (subject.entry != nullptr && !refresh(change)) return false;
    if (!change.importId.empty() && !importObject(change)) return false;
    if (mode_ == PlanMode::Refresh) {
      change.planned = change.prior;
      return true;
    }
    if (subject.declaration != nullptr) {
      if (!resolveConfiguration(run_, change, *subject.declaration, lookup())) return false;
    } else if (change.prior.is_null()) {
      return true;  // gone already: only forgotten
    }
    return planResource(run_, change);
  }

  bool stepData(Change& change, const Subject& subject) {
    if (subject.declaration == nullptr) {
      // Results of data sources no longer declared are dropped; a refresh keeps them.
      if (mode_ == PlanMode::Refresh) change.planned = change.prior;
      return true;
    }
    if (!resolveConfiguration(run_, change, *subject.declaration, lookup())) return false;
    // Some value is not known before apply, so the source cannot be read yet. Action::Read also
    // makes references to this source unknown, and so the wait passes on to whatever uses it.
    if (!change.configUnknown.empty()) {
      if (mode_ == PlanMode::Refresh) {
        change.planned = change.prior;
      } else {
        change.action = Action::Read;
      }
      return true;
    }
    return readDataSource(run_, change);
  }

  // What the plug-in warns of an object it finds gone says why, beside the object in the
  // list of what changed outside the configuration; any other diagnostic shows at once.
  bool refresh(Change& change) {
    std::string where = change.address.text();
    auto answer = run_.plugin.call("ReadResource", {{"type", change.address.type}, {"state", change.prior}});
    if (!answer) {
      reportError(run_.console, where, answer.error().message);
      return false;
    }
    auto refreshed = answer->result.find("new_state");
    json state = refreshed == answer->result.end() ? json() : *refreshed;
    std::vector<Diagnostic> shown;
    for (auto& diagnostic : answer->diagnostics) {
      if (diagnostic.error || !state.is_null()) {
        shown.push_back(std::move(diagnostic));
      } else {
        change.goneBecause += (change.goneBecause.empty() ? "" : "; ") + diagnostic.summary;
        if (!diagnostic.detail.empty()) change.goneDetail.push_back(diagnostic.detail);
      }
    }
    reportDiagnostics(run_.console, where, shown);
    if (answer->failed()) return false;
    change.prior = std::move(state);
    return true;
  }

  // Reads the object to be imported, which becomes the prior state its configuration is
  // planned against; nothing is recorded before apply.
  bool importObject(Change& change) {
    auto answer = callFor(run_.plugin, run_.console, change.address.text(), "ImportResourceState",
                          {{"type", change.address.type}, {"id", change.importId}});
    if (!answer || answer->failed()) return false;
    auto imported = answer->result.find("state");
    if (imported == answer->result.end() || !imported->is_object()) {
      reportError(run_.console, change.address.text(), "the plug-in returned no state for " + change.importId);
      return false;
    }
    change.prior = *imported;
    return true;
  }

  // At plan time a reference takes the planned value where the plan knows it.
  Lookup lookup() {
    return [this](const Reference& reference) -> base::Result<Resolution> {
      auto found = index_.find(reference.target);
      if (found == index_.end()) return Resolution{.known = false};
      const Change& target = plan_.changes[found->second];
      bool sensitive = isSensitiveValue(run_.schema, reference, target.sensitive);
      if (!planKnows(target, reference)) return Resolution{.known = false, .sensitive = sensitive};
      auto value = valueAt(target.planned, reference);
      if (!value) return std::unexpected(value.error());
      return Resolution{.known = true, .value = std::move(*value), .sensitive = sensitive};
    };
  }

  Run& run_;
  PlanMode mode_;
  std::vector<Subject> subjects_;
  std::map<Address, std::size_t> index_;
  Plan plan_;
};

}  // namespace

Counts Plan::counts() const {
  Counts counts;
  for (const auto& change : changes) {
    if (!change.importId.empty()) ++counts.import;
    if (change.movedFrom) ++counts.move;
    switch (change.action) {
      case Action::Create: ++counts.add; break;
      case Action::Update: ++counts.change; break;
      case Action::Replace:
        ++counts.add;
        ++counts.destroy;
        break;
      case Action::Delete: ++counts.destroy; break;
      case Action::None:
      case Action::Read: break;
    }
  }
  return counts;
}

Plan makePlan(Run& run, const Configuration& configuration, const StateFile& state, PlanMode mode) {
  return Planner(run, configuration, state, mode).run();
}

}  // namespace devhost
