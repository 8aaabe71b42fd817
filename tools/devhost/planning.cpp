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

// A member that is null counts as missing, so the lists of paths remain arrays even if the plug-in
// sends null for them.
json memberOr(const json& result, const char* key, json otherwise) {
  auto found = result.find(key);
  return found == result.end() || found->is_null() ? otherwise : *found;
}

// A diagnostic about a value taken from a sensitive one (a variable, a sensitive attribute
// of another object) may quote it, as a warning of a value outside the allowed ones does:
// each such value is hidden in its words.
void hideSensitiveValues(const Change& change, std::vector<Diagnostic>& diagnostics) {
  for (auto& diagnostic : diagnostics) {
    if (!diagnostic.attribute.is_array() || !touches(change.sensitive, diagnostic.attribute)) continue;
    for (const auto& path : change.sensitive) {
      const json* value = &change.config;
      for (const auto& step : path) {
        if (value->is_object() && step.is_string() && value->contains(step.get<std::string>())) {
          value = &(*value)[step.get<std::string>()];
        } else if (value->is_array() && step.is_number_unsigned() && step.get<std::size_t>() < value->size()) {
          value = &(*value)[step.get<std::size_t>()];
        } else {
          value = nullptr;
          break;
        }
      }
      if (value == nullptr || value->is_structured() || value->is_null()) continue;
      std::string text = value->is_string() ? value->get<std::string>() : value->dump();
      if (text.empty()) continue;
      for (std::string* words : {&diagnostic.summary, &diagnostic.detail}) {
        for (std::size_t at = 0; (at = words->find(text, at)) != std::string::npos;) {
          words->replace(at, text.size(), "(sensitive)");
          at += std::string_view("(sensitive)").size();
        }
      }
    }
  }
}

// Calls the plug-in about the change's configuration and shows its diagnostics, at their
// places in the file, with what was taken from sensitive values hidden. With `placeAll`, one
// about no attribute in particular says where the object is declared.
std::optional<Answer> callAbout(Run& run, const Change& change, const char* method, const json& params,
                                bool placeAll = false) {
  auto answer = run.plugin.call(method, params);
  if (!answer) {
    reportError(run.console, change.address.text(), answer.error().message);
    return std::nullopt;
  }
  hideSensitiveValues(change, answer->diagnostics);
  Locate locate = locatorFor(run, change);
  for (const auto& diagnostic : answer->diagnostics) {
    bool whole = !diagnostic.attribute.is_array() || diagnostic.attribute.empty();
    // As the checks before planning show what they find: "FILE:LINE:COLUMN: ADDRESS: ...".
    std::string where = placeAll && whole && locate ? locate(json::array()) + ": " + change.address.text()
                                                    : change.address.text();
    reportDiagnostics(run.console, where, {diagnostic}, locate);
  }
  return std::move(*answer);
}

bool validate(Run& run, Change& change, const char* method) {
  auto answer =
      callAbout(run, change, method,
                {{"type", change.address.type}, {"config", change.config}, {"config_unknown", change.configUnknown}});
  return answer && !answer->failed();
}

}  // namespace

// For {"disks": [{"size": 20}]} the path disks.0.size gives 20 and disks.0.label gives null,
// because an attribute that is not set is no error. disks.1 is an error, as is a step into a value
// of the wrong kind.
base::Result<json> valueAt(const json& state, const Reference& reference) {
  const json* place = &state;
  for (const auto& step : reference.path) {
    // Null has to be tested before the kind of the value, or a path through an unset attribute
    // would fail instead of giving null.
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

// The change is written only after the whole body has been resolved; on an error it keeps its
// earlier values. On success `sensitive` replaces the paths taken over from the state.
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
  auto answer = callAbout(run, change, "PlanResourceChange",
                          {{"type", change.address.type},
                           {"prior_state", change.prior},
                           {"config", change.config},
                           {"config_unknown", change.configUnknown}});
  if (!answer || answer->failed()) return false;
  change.planned = memberOr(answer->result, "planned_state", json());
  change.plannedUnknown = memberOr(answer->result, "planned_unknown", json::array());
  change.requiresReplace = memberOr(answer->result, "requires_replace", json::array());
  change.action = actionOf(change);
  return true;
}

bool readDataSource(Run& run, Change& change) {
  if (!validate(run, change, "ValidateDataSourceConfig")) return false;
  // A lookup that finds nothing, or too much, fails as a whole: shown where it is declared.
  auto answer = callAbout(run, change, "ReadDataSource", {{"type", change.address.type}, {"config", change.config}},
                          true);
  if (!answer || answer->failed()) return false;
  change.planned = memberOr(answer->result, "state", json());
  return true;
}

// The order of the tests decides. Without a prior state it is a creation even if requiresReplace
// has entries. Going from size 10 to 20 is an Update, or a Replace if the plug-in lists that path.
// Equal states still give Update while some planned value is unknown.
Action actionOf(const Change& change) {
  if (change.planned.is_null()) return change.prior.is_null() ? Action::None : Action::Delete;
  if (change.prior.is_null()) return Action::Create;
  if (!change.requiresReplace.empty()) return Action::Replace;
  if (change.planned == change.prior && change.plannedUnknown.empty()) return Action::None;
  return Action::Update;
}

}  // namespace devhost
