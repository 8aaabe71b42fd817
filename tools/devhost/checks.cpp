/*
 * Checks a configuration against the plug-in's schema before anything is planned from it, and
 * gathers the mistakes instead of stopping at the first. The provider block is checked first, then
 * each declaration: its type, its references, then its body, walked recursively beside the schema.
 * All of them add to one shared list, and the search for cycles runs only while that list is
 * empty, since it relies on references that resolve. Sorting the list by place in the file is a
 * separate step for the caller. The check of a state file stands apart and returns the first
 * unknown type it meets.
 */
#include <algorithm>
#include <cstdint>
#include <map>

#include "common/flags.hpp"
#include "common/text.hpp"
#include "devhost/graph.hpp"
#include "devhost/plan.hpp"
#include "devhost/references.hpp"

namespace devhost {

namespace {

using common::joined;

constexpr std::string_view kArrow = " \u2192 ";

std::string modeWord(Mode mode) { return mode == Mode::Data ? "data source" : "resource"; }

// An unknown type is answered with the names the schema has for the same mode, so a misspelt data
// source is compared with data sources and not with resources.
base::Status checkType(const Address& address, const PluginSchema& schema, const std::string& file) {
  if (schema.blockOf(address) != nullptr) return {};
  auto known = schema.typeNames(address.mode);
  // These are views into the strings of `known`, which therefore has to stay alive until the
  // message is built.
  std::vector<std::string_view> candidates(known.begin(), known.end());
  std::string_view near = common::nearestName(address.type, candidates);
  std::string guess = near.empty() ? "" : base::format("; did you mean \"%s\"?", near);
  return base::failf("%s: %s: unknown %s type \"%s\"%s; known types: %s", file, address.text(), modeWord(address.mode),
                     address.type, guess, known.empty() ? std::string("none") : joined(known, ", "));
}

// Looks the variable up just to learn whether that succeeds; the value is dropped and the lookup's
// own error is passed on without the "${...}" lead that other reference mistakes get.
base::Status variableIsSet(const ReferenceUse& use) {
  auto value = variableValue(use.reference);
  if (!value) return base::fail(value.error().message);
  return {};
}

// The order matters: a variable names no object, so it is settled before the target is looked up,
// and the attribute is examined once the target is known to be declared.
base::Status checkReference(const ReferenceUse& use, const Configuration& configuration, const PluginSchema& schema) {
  const Reference& reference = use.reference;
  auto failHere = [&](const std::string& why) { return base::failf("${%s} %s", reference.text, why); };
  if (reference.isVariable()) return variableIsSet(use);
  if (configuration.find(reference.target) == nullptr) {
    return failHere(base::format("refers to %s, which the configuration does not declare", reference.target.text()));
  }
  // A null block means the target's type is unknown. That is reported at the target's own
  // declaration, so it is not repeated for each reference to it. "id" is accepted whether or not
  // the schema lists it.
  const nlohmann::json* block = schema.blockOf(reference.target);
  if (block != nullptr && reference.attribute() != "id" && !declares(*block, reference.attribute())) {
    return failHere(base::format("refers to the attribute \"%s\", which %s does not have", reference.attribute(),
                                 reference.target.type));
  }
  return {};
}

// Every mistake found, each as "FILE:LINE:COLUMN: OBJECT: attribute "PATH": cause".
class Problems {
 public:
  // Keeps a reference to the configuration, which must outlive this collector.
  explicit Problems(const Configuration& configuration) : configuration_(configuration) {}

  // A null address stands for the provider block. The address is copied into the problem, so the
  // list does not depend on the caller's pointer.
  void add(const Address* address, const nlohmann::json& path, const std::string& cause) {
    found_.push_back({.address = address ? std::optional<Address>(*address) : std::nullopt,
                      .path = path,
                      .message = problemText(configuration_, address, path, cause)});
  }
  // A message already led by its place; the object and path only order it among the rest.
  void addPlain(const std::string& message, const Address* address = nullptr,
                const nlohmann::json& path = nlohmann::json::array()) {
    found_.push_back(
        {.address = address ? std::optional<Address>(*address) : std::nullopt, .path = path, .message = message});
  }

  bool empty() const { return found_.empty(); }
  // Moves the list out, so it is called last, once nothing more will be added or asked of `empty`.
  std::vector<Problem> take() { return std::move(found_); }

 private:
  const Configuration& configuration_;
  std::vector<Problem> found_;
};

// Null when the block has no such member or it is not an object, so callers test one pointer for
// both cases. The result points into `block` and lives no longer than it.
const nlohmann::json* membersOf(const nlohmann::json& block, const char* kind) {
  auto found = block.find(kind);
  return found != block.end() && found->is_object() ? &*found : nullptr;
}

// The declared name nearest to a misspelt one, when it is near enough to be what was meant.
std::string nearestName(const nlohmann::json& block, const std::string& name) {
  // Attributes and nested blocks are pooled, since a misspelt name in a body could have been meant
  // as either.
  std::vector<std::string_view> declared;
  for (const char* kind : {"attributes", "blocks"}) {
    const nlohmann::json* members = membersOf(block, kind);
    if (members == nullptr) continue;
    for (auto member = members->begin(); member != members->end(); ++member) declared.push_back(member.key());
  }
  return std::string(common::nearestName(name, declared));
}

// A text that may stand for another value once its references are resolved.
bool mayBeReference(const nlohmann::json& value) {
  // The marker may stand anywhere in the text, so "cpu-${x}" counts too; its kind cannot be judged
  // yet.
  return value.is_string() && value.get_ref<const std::string&>().find("${") != std::string::npos;
}

// What a value of the schema's type must be, in words; "" when it is of that type.
std::string kindMistake(const nlohmann::json& type, const nlohmann::json& value) {
  // A type is either a plain name or a pair of container and element type. Containers recurse and
  // put their own words in front: for ["map", ["list", "int"]], the value {"a": [1.5]} gives "each
  // value each item must be a whole number". The first wrong element ends the search.
  if (value.is_null() || mayBeReference(value)) return "";
  if (type.is_array() && type.size() == 2) {
    const std::string outer = type[0].is_string() ? type[0].get<std::string>() : "";
    if (outer == "map") {
      if (!value.is_object()) return "must be an object";
      for (const auto& [key, element] : value.items()) {
        if (std::string inner = kindMistake(type[1], element); !inner.empty()) return "each value " + inner;
      }
      return "";
    }
    // A pair whose first part is not "map" is treated as a list, whatever that part says.
    if (!value.is_array()) return "must be a list";
    for (const auto& element : value) {
      if (std::string inner = kindMistake(type[1], element); !inner.empty()) return "each item " + inner;
    }
    return "";
  }
  // A type name not tested below, or a missing type, leaves `kind` unmatched and the value passes.
  const std::string kind = type.is_string() ? type.get<std::string>() : "";
  if (kind == "string" && !value.is_string()) return "must be a text";
  // Whole numbers must fit a signed 64-bit integer: 9223372036854775807 passes and
  // 9223372036854775808 does not. A value written 3.0 is held as a floating-point number and is
  // refused, whereas "float" below takes whole numbers as well.
  if (kind == "int" &&
      !(value.is_number_integer() &&
        !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))) {
    return "must be a whole number";
  }
  if (kind == "float" && !value.is_number()) return "must be a number";
  if (kind == "bool" && !value.is_boolean()) return "must be true or false";
  return "";
}

std::string items(std::int64_t n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

// What the plug-in's schema says of a body: attributes it does not declare, required ones
// left out, values of the wrong kind and counts of blocks out of bounds.
void checkBody(const nlohmann::json& body, const nlohmann::json& block, const std::string& type,
               const nlohmann::json& path, const Address* address, Problems& problems) {
  auto at = [&](const std::string& name) {
    // Works on a copy, so that the path of one member does not leak into that of the next.
    nlohmann::json longer = path;
    longer.push_back(name);
    return longer;
  };
  const nlohmann::json* attributes = membersOf(block, "attributes");
  const nlohmann::json* blocks = membersOf(block, "blocks");
  for (const auto& [name, value] : body.items()) {
    // A name the schema has both as an attribute and as a block is handled as an attribute,
    // because that branch comes first and ends the turn.
    const nlohmann::json* attribute = attributes != nullptr && attributes->contains(name) ? &(*attributes)[name]
                                                                                          : nullptr;
    const nlohmann::json* nested = blocks != nullptr && blocks->contains(name) ? &(*blocks)[name] : nullptr;
    if (attribute == nullptr && nested == nullptr) {
      std::string cause = base::format("%s does not declare it", type);
      if (std::string near = nearestName(block, name); !near.empty()) cause += "; did you mean \"" + near + "\"?";
      problems.add(address, at(name), cause);
      continue;
    }
    if (attribute != nullptr) {
      // An attribute marked neither required nor optional belongs to the service. Even a "${...}"
      // text is refused for it, as no resolved value could be accepted; null passes as not set.
      bool settable = attribute->value("required", false) || attribute->value("optional", false);
      if (!settable && !value.is_null()) {
        problems.add(address, at(name), "cannot be set: the service gives its value");
      } else if (std::string mistake = kindMistake(attribute->value("type", nlohmann::json()), value);
                 !mistake.empty()) {
        problems.add(address, at(name), mistake);
      }
      continue;
    }
    if (value.is_null() || mayBeReference(value)) continue;
    // A nested block without a "block" member gets an empty schema, so any name set inside it is
    // reported as undeclared.
    const nlohmann::json& inner = nested->contains("block") ? (*nested)["block"] : nlohmann::json::object();
    if (!value.is_array()) {
      problems.add(address, at(name), "must be a list of blocks");
      continue;
    }
    auto count = static_cast<std::int64_t>(value.size());
    // A missing or zero `max_items` means no upper limit. An empty list passes whatever
    // `min_items` says: with a minimum of 2, one block is reported and none is not.
    std::int64_t most = nested->value("max_items", std::int64_t{0});
    std::int64_t least = nested->value("min_items", std::int64_t{0});
    if (most > 0 && count > most) {
      problems.add(address, at(name), base::format("at most %s, got %d", items(most), count));
    } else if (count > 0 && count < least) {
      problems.add(address, at(name), base::format("at least %s, got %d", items(least), count));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The index becomes part of the path, so a mistake in the second "rule" block is placed
      // under ["rule", 1].
      nlohmann::json element = at(name);
      element.push_back(i);
      if (!value[i].is_object()) {
        problems.add(address, element, "must be a block, an object of attributes");
        continue;
      }
      // `type` stays that of the whole object at any depth, so messages about nested names still
      // say which type does not declare them.
      checkBody(value[i], inner, type, element, address, problems);
    }
  }
  // Required attributes left out are the plug-in's to find: it alone knows their defaults.
}

void checkDeclaration(const Declaration& declaration, const Configuration& configuration, const PluginSchema& schema,
                      Problems& problems) {
  const Address& address = declaration.address;
  // Without a known type there is no schema to hold the body against, so this one mistake is
  // reported and the rest of the declaration is left alone. The message already starts with the
  // file and the object, hence the plain form.
  if (auto known = checkType(address, schema, configuration.file); !known) {
    problems.addPlain(known.error().message, &address);
    return;
  }
  auto scan = scanReferences(declaration.body);
  for (const auto& mistake : scan.mistakes) problems.add(&address, mistake.at, mistake.message);
  for (const auto& use : scan.uses) {
    if (auto fine = checkReference(use, configuration, schema); !fine)
      problems.add(&address, use.at, fine.error().message);
  }
  // The dereference relies on checkType having passed above, which means blockOf found a block for
  // this address.
  checkBody(declaration.body, *schema.blockOf(address), address.type, nlohmann::json::array(), &address, problems);
}

// Node i of the graph is the declaration at index i, and its edges lead to the declarations it
// refers to.
base::Status checkAcyclic(const Configuration& configuration) {
  const auto& declarations = configuration.declarations;
  Edges waitsFor(declarations.size());
  for (std::size_t i = 0; i < declarations.size(); ++i) {
    for (const auto& target : dependenciesOf(declarations[i])) {
      // `find` returns a pointer into `declarations`, so the subtraction gives an index. That
      // holds only if each target is declared; an undeclared one would give null here, which is
      // why this runs after the references were found sound.
      waitsFor[i].push_back(static_cast<std::size_t>(configuration.find(target) - declarations.data()));
    }
  }
  auto cycle = findCycle(waitsFor);
  if (!cycle) return {};
  std::vector<std::string> names;
  for (std::size_t node : *cycle) names.push_back(declarations[node].address.text());
  // Repeats the first name to close the loop: nodes a and b read "a → b → a".
  names.push_back(names.front());
  return base::failf("%s: the references form a cycle: %s", configuration.file, joined(names, kArrow));
}

}  // namespace

// Each target appears once, in the order of its first use, so an object referred to by three
// attributes gives one edge. Variables are left out because they are not objects to wait for.
std::vector<Address> dependenciesOf(const Declaration& declaration) {
  std::vector<Address> targets;
  for (const auto& use : scanReferences(declaration.body).uses) {
    if (use.reference.isVariable()) continue;
    if (std::ranges::find(targets, use.reference.target) == targets.end()) targets.push_back(use.reference.target);
  }
  return targets;
}

std::string problemText(const Configuration& configuration, const Address* address, const nlohmann::json& path,
                        const std::string& cause) {
  // A null address is worded as "provider", and an empty path, for a mistake about the object as a
  // whole, drops the attribute part.
  std::string text = configuration.place(address, path) + ": " + (address ? address->text() : "provider") + ": ";
  if (!path.empty()) text += "attribute \"" + pathText(path) + "\": ";
  return text + cause;
}

std::vector<Problem> configurationProblems(const Configuration& configuration, const PluginSchema& schema) {
  Problems problems(configuration);
  // A misspelt provider name would otherwise leave the plug-in configured by the environment alone.
  if (std::string known = schema.providerName();
      !configuration.providerName.empty() && !known.empty() && configuration.providerName != known) {
    problems.addPlain(base::format("%s: unknown provider \"%s\"; the plug-in is the provider \"%s\"",
                                   configuration.place(nullptr, nlohmann::json::array()), configuration.providerName,
                                   known));
  }
  // The provider is configured before any object is planned, so it cannot take their
  // values; variables it may take.
  if (schema.provider.contains("attributes")) {
    // Reached only when the schema lists provider attributes; without that list, each attribute
    // set there would be reported as undeclared.
    checkBody(configuration.provider, schema.provider, "the provider", nlohmann::json::array(), nullptr, problems);
  }
  auto providerScan = scanReferences(configuration.provider);
  for (const auto& mistake : providerScan.mistakes) problems.add(nullptr, mistake.at, mistake.message);
  for (const auto& use : providerScan.uses) {
    if (!use.reference.isVariable()) {
      problems.addPlain(base::format("%s: the provider block cannot refer to other objects",
                                     configuration.place(nullptr, use.at)),
                        nullptr, use.at);
    } else if (auto set = variableIsSet(use); !set) {
      problems.add(nullptr, use.at, set.error().message);
    }
  }
  for (const auto& declaration : configuration.declarations) {
    checkDeclaration(declaration, configuration, schema, problems);
  }
  // A cycle is looked for among references that are sound.
  if (problems.empty()) {
    // The cycle is added without an object or path, since it belongs to several declarations at
    // once.
    if (auto acyclic = checkAcyclic(configuration); !acyclic) problems.addPlain(acyclic.error().message);
  }
  return problems.take();
}

// Sorts by line, then column: places (3, 9), (2, 14) and (3, 1) come out as (2, 14), (3, 1), (3,
// 9).
void orderByPlace(const Configuration& configuration, std::vector<Problem>& problems) {
  auto key = [&](const Problem& problem) {
    auto found = configuration.lineColumn(problem.address ? &*problem.address : nullptr, problem.path);
    // One that has no place in the file comes after those that have.
    return found ? std::pair(found->line, found->column) : std::pair(SIZE_MAX, SIZE_MAX);
  };
  std::vector<std::pair<std::pair<std::size_t, std::size_t>, Problem>> keyed;
  keyed.reserve(problems.size());
  // Each place is looked up once, before its problem is moved into the pair, and not again at each
  // comparison.
  for (auto& problem : problems) keyed.emplace_back(key(problem), std::move(problem));
  // The sort is stable, so problems at the same place, or with none, stay in the order they were
  // found.
  std::ranges::stable_sort(keyed, {}, [](const auto& entry) { return entry.first; });
  problems.clear();
  for (auto& [ignored, problem] : keyed) problems.push_back(std::move(problem));
}

// Stops at the first entry whose type the schema lacks, and names the state's path where
// configuration checks name the configuration file.
base::Status checkState(const StateFile& state, const PluginSchema& schema) {
  for (const auto& entry : state.entries()) {
    if (auto known = checkType(entry.address, schema, state.path()); !known) return known;
  }
  return {};
}

}  // namespace devhost
