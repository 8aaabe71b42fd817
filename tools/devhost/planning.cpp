#include "devhost/planning.hpp"

#include "devhost/report.hpp"

namespace devhost {

namespace {

using nlohmann::json;

// Where the configuration declares what a diagnostic's attribute path points at.
Locate locatorFor(const Run& run, const Change& change) {
  if (run.configuration == nullptr || run.configuration->find(change.address) == nullptr) return {};
  return [&run, address = change.address](const json& path) { return run.configuration->place(&address, path); };
}

json memberOr(const json& result, const char* key, json otherwise) {
  auto found = result.find(key);
  return found == result.end() || found->is_null() ? otherwise : *found;
}

bool validate(Run& run, Change& change, const char* method) {
  auto answer =
      callFor(run.plugin, run.console, change.address.text(), method,
              {{"type", change.address.type}, {"config", change.config}, {"config_unknown", change.configUnknown}},
              locatorFor(run, change));
  return answer && !answer->failed();
}

}  // namespace

base::Result<json> valueAt(const json& state, const Reference& reference) {
  const json* place = &state;
  for (const auto& step : reference.path) {
    if (place->is_null()) return json();
    if (step.is_string()) {
      if (!place->is_object())
        return base::failf("${%s} reaches inside a value that has no attributes", reference.text);
      auto member = place->find(step.get<std::string>());
      if (member == place->end()) return json();
      place = &*member;
    } else {
      auto index = step.get<std::size_t>();
      if (!place->is_array()) return base::failf("${%s} reaches inside a value that is not a list", reference.text);
      if (index >= place->size()) return base::failf("${%s}: the list has no element %d", reference.text, index);
      place = &(*place)[index];
    }
  }
  return *place;
}

bool isSensitiveValue(const PluginSchema& schema, const Reference& reference, const json& marked) {
  const json* block = schema.blockOf(reference.target);
  return (block != nullptr && isSensitive(*block, reference.path)) || touches(marked, reference.path);
}

bool resolveConfiguration(Run& run, Change& change, const Declaration& declaration, const Lookup& lookup) {
  auto resolved = substitute(declaration.body, lookup);
  if (!resolved) {
    reportError(run.console, change.address.text(), resolved.error().message);
    return false;
  }
  change.config = std::move(resolved->config);
  change.configUnknown = std::move(resolved->unknown);
  change.sensitive = std::move(resolved->sensitive);
  return true;
}

bool planResource(Run& run, Change& change) {
  if (!change.config.is_null() && !validate(run, change, "ValidateResourceConfig")) return false;
  auto answer = callFor(run.plugin, run.console, change.address.text(), "PlanResourceChange",
                        {{"type", change.address.type},
                         {"prior_state", change.prior},
                         {"config", change.config},
                         {"config_unknown", change.configUnknown}},
                        locatorFor(run, change));
  if (!answer || answer->failed()) return false;
  change.planned = memberOr(answer->result, "planned_state", json());
  change.plannedUnknown = memberOr(answer->result, "planned_unknown", json::array());
  change.requiresReplace = memberOr(answer->result, "requires_replace", json::array());
  change.action = actionOf(change);
  return true;
}

bool readDataSource(Run& run, Change& change) {
  if (!validate(run, change, "ValidateDataSourceConfig")) return false;
  auto answer = callFor(run.plugin, run.console, change.address.text(), "ReadDataSource",
                        {{"type", change.address.type}, {"config", change.config}});
  if (!answer || answer->failed()) return false;
  change.planned = memberOr(answer->result, "state", json());
  return true;
}

Action actionOf(const Change& change) {
  if (change.planned.is_null()) return change.prior.is_null() ? Action::None : Action::Delete;
  if (change.prior.is_null()) return Action::Create;
  if (!change.requiresReplace.empty()) return Action::Replace;
  if (change.planned == change.prior && change.plannedUnknown.empty()) return Action::None;
  return Action::Update;
}

}  // namespace devhost
