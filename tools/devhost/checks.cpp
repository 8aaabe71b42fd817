#include <algorithm>
#include <map>

#include "devhost/graph.hpp"
#include "devhost/plan.hpp"
#include "devhost/references.hpp"

namespace devhost {

namespace {

constexpr std::string_view kArrow = " \u2192 ";

std::string modeWord(Mode mode) { return mode == Mode::Data ? "data source" : "resource"; }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (const auto& item : texts) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

base::Status checkType(const Address& address, const PluginSchema& schema, const std::string& file) {
  if (schema.blockOf(address) != nullptr) return {};
  auto known = schema.typeNames(address.mode);
  return base::failf("%s: %s: unknown %s type \"%s\"; known types: %s", file, address.text(), modeWord(address.mode),
                     address.type, known.empty() ? std::string("none") : joined(known, ", "));
}

base::Status variableIsSet(const ReferenceUse& use) {
  auto value = variableValue(use.reference);
  if (!value) return base::failf("attribute \"%s\": %s", pathText(use.at), value.error().message);
  return {};
}

base::Status checkReference(const ReferenceUse& use, const Configuration& configuration, const PluginSchema& schema) {
  const Reference& reference = use.reference;
  auto failHere = [&](const std::string& why) {
    return base::failf("attribute \"%s\": ${%s} %s", pathText(use.at), reference.text, why);
  };
  if (reference.isVariable()) return variableIsSet(use);
  if (configuration.find(reference.target) == nullptr) {
    return failHere(base::format("refers to %s, which the configuration does not declare", reference.target.text()));
  }
  const nlohmann::json* block = schema.blockOf(reference.target);
  if (block != nullptr && reference.attribute() != "id" && !declares(*block, reference.attribute())) {
    return failHere(base::format("refers to the attribute \"%s\", which %s does not have", reference.attribute(),
                                 reference.target.type));
  }
  return {};
}

base::Status checkDeclaration(const Declaration& declaration, const Configuration& configuration,
                              const PluginSchema& schema) {
  if (auto known = checkType(declaration.address, schema, configuration.file); !known) return known;
  auto where = [&](const base::Error& error) {
    return base::failf("%s: %s: %s", configuration.file, declaration.address.text(), error.message);
  };
  auto uses = referencesIn(declaration.body);
  if (!uses) return where(uses.error());
  for (const auto& use : *uses) {
    if (auto fine = checkReference(use, configuration, schema); !fine) return where(fine.error());
  }
  return {};
}

base::Status checkAcyclic(const Configuration& configuration) {
  const auto& declarations = configuration.declarations;
  Edges waitsFor(declarations.size());
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    for (const auto& target : dependenciesOf(declarations[i])) {
      waitsFor[i].push_back(static_cast<std::size_t>(configuration.find(target) - declarations.data()));
    }
  }
  auto cycle = findCycle(waitsFor);
  if (!cycle) return {};
  std::vector<std::string> names;
  for (std::size_t node : *cycle) names.push_back(declarations[node].address.text());
  names.push_back(names.front());
  return base::failf("%s: the references form a cycle: %s", configuration.file, joined(names, kArrow));
}

}  // namespace

std::vector<Address> dependenciesOf(const Declaration& declaration) {
  std::vector<Address> targets;
  auto uses = referencesIn(declaration.body);
  if (!uses) return targets;
  for (const auto& use : *uses) {
    if (use.reference.isVariable()) continue;
    if (std::ranges::find(targets, use.reference.target) == targets.end()) targets.push_back(use.reference.target);
  }
  return targets;
}

base::Status checkConfiguration(const Configuration& configuration, const PluginSchema& schema) {
  // A misspelt provider name would otherwise leave the plug-in configured by the environment alone.
  if (std::string known = schema.providerName();
      !configuration.providerName.empty() && !known.empty() && configuration.providerName != known) {
    return base::failf("%s: unknown provider \"%s\"; the plug-in is the provider \"%s\"", configuration.file,
                       configuration.providerName, known);
  }
  // The provider is configured before any object is planned, so it cannot take their
  // values; variables it may take.
  auto providerUses = referencesIn(configuration.provider);
  if (!providerUses) return base::failf("%s: provider: %s", configuration.file, providerUses.error().message);
  for (const auto& use : *providerUses) {
    if (!use.reference.isVariable()) {
      return base::failf("%s: the provider block cannot refer to other objects", configuration.file);
    }
    if (auto set = variableIsSet(use); !set) return base::failf("%s: provider: %s", configuration.file, set.error().message);
  }
  for (const auto& declaration : configuration.declarations) {
    if (auto fine = checkDeclaration(declaration, configuration, schema); !fine) return fine;
  }
  return checkAcyclic(configuration);
}

base::Status checkState(const StateFile& state, const PluginSchema& schema) {
  for (const auto& entry : state.entries()) {
    if (auto known = checkType(entry.address, schema, state.path()); !known) return known;
  }
  return {};
}

}  // namespace devhost
