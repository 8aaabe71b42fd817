/*
 * Turns the JSON text of a configuration into a Configuration, stopping at the first thing wrong
 * with it. loadConfiguration reads the file and hands its text to parseConfiguration, which
 * refuses unknown top-level members and then fills in the provider block, the declared objects,
 * the imports and the moves, in that order. The positions taken from the same text let lineColumn
 * and place point later messages at the value they speak of.
 */
#include "devhost/configuration.hpp"

#include <algorithm>
#include <array>

#include "common/files.hpp"
#include "devhost/json_file.hpp"

namespace devhost {

namespace {

using nlohmann::json;

struct Section {
  std::string_view key;
  Mode mode;
  std::string_view what;  // for messages
};

// isKnownTopLevel and parseConfiguration both go through this table, so a row added here is
// accepted and read. lineColumn spells the two keys out again and must agree with them.
constexpr std::array kSections{
    Section{"resource", Mode::Managed, "resource"},
    Section{"data", Mode::Data, "data source"},
};

constexpr std::string_view kProvider = "provider";

bool isKnownTopLevel(const std::string& key) {
  return key == kProvider || key == "import" || key == "moved" ||
         std::ranges::any_of(kSections, [&](const Section& s) { return s.key == key; });
}

// With no "provider" member, or an empty object there, the name stays "" and the settings stay an
// empty object; neither is an error.
base::Status readProviderBlock(const json& document, Configuration& configuration) {
  const std::string& file = configuration.file;
  auto provider = document.find(kProvider);
  if (provider == document.end()) return {};
  if (!provider->is_object() || provider->size() > 1) {
    return base::failf("%s: \"provider\" must be an object holding one provider block, as {\"orvant\": {...}}", file);
  }
  if (provider->empty()) return {};
  auto only = provider->begin();
  if (!only->is_object()) return base::failf("%s: provider \"%s\" must be an object", file, only.key());
  configuration.providerName = only.key();
  configuration.provider = *only;
  return {};
}

base::Status addSection(const json& document, const Section& section, const std::string& file,
                        std::vector<Declaration>& declarations) {
  auto found = document.find(section.key);
  if (found == document.end()) return {};
  if (!found->is_object()) {
    return base::failf("%s: \"%s\" must be an object of %s types", file, section.key, section.what);
  }
  for (const auto& [type, objects] : found->items()) {
    if (!isValidName(type)) return base::failf("%s: \"%s\" is not a valid %s type name", file, type, section.what);
    if (!objects.is_object()) {
      return base::failf("%s: %s.%s must be an object of named %ss", file, section.key, type, section.what);
    }
    for (const auto& [name, body] : objects.items()) {
      // Put together before the name is checked, since the message about a bad name quotes the
      // address.
      Address address{section.mode, type, name};
      if (!isValidName(name)) return base::failf("%s: \"%s\" is not a valid name (in %s)", file, name, address.text());
      if (!body.is_object()) return base::failf("%s: %s must be an object", file, address.text());
      declarations.push_back({address, body});
    }
  }
  return {};
}

}  // namespace

// A linear search; the pointer leads into `declarations` and holds only until that vector changes.
const Declaration* Configuration::find(const Address& address) const {
  auto found = std::ranges::find(declarations, address, &Declaration::address);
  return found == declarations.end() ? nullptr : &*found;
}

const ImportBlock* Configuration::importOf(const Address& address) const {
  auto found = std::ranges::find(imports, address, &ImportBlock::to);
  return found == imports.end() ? nullptr : &*found;
}

// Positions are looked up by the path from the top of the file, so the object's own path goes
// before the given one: orvant_alert.cpu with ["name"] becomes ["resource", "orvant_alert", "cpu",
// "name"].
std::optional<Positions::LineColumn> Configuration::lineColumn(const Address* address, const json& path) const {
  json whole = address == nullptr
                   ? json::array({kProvider, providerName})
                   : json::array({address->mode == Mode::Data ? "data" : "resource", address->type, address->name});
  for (const auto& step : path) whole.push_back(step);
  return positions.at(whole);
}

std::string Configuration::place(const Address* address, const json& path) const {
  auto found = lineColumn(address, path);
  if (!found) return file;
  return base::format("%s:%d:%d", file, found->line, found->column);
}

base::Result<Configuration> loadConfiguration(const std::string& file) {
  auto text = common::readFile(file);
  if (!text) return std::unexpected(text.error());
  // readFile can succeed and still hold no text, which is how a missing file shows; here that is
  // an error.
  if (!*text) return base::failf("%s: no such configuration file", file);
  return parseConfiguration(**text, file);
}

base::Result<Configuration> parseConfiguration(std::string_view text, const std::string& file) {
  auto document = parseJsonText(text, file);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object()) return base::failf("%s: the configuration must be a JSON object", file);
  // A misspelt "resource" is refused here; without this check its objects would be passed over in
  // silence.
  for (const auto& [key, value] : document->items()) {
    if (!isKnownTopLevel(key)) {
      return base::failf(
          "%s: unknown member \"%s\"; a configuration holds \"provider\", \"resource\", \"data\", \"import\" and "
          "\"moved\"",
          file, key);
    }
  }
  Configuration configuration{.file = file};
  // Has to precede parseMoves, which is handed these positions.
  configuration.positions = Positions::of(text);
  if (auto provider = readProviderBlock(*document, configuration); !provider) return std::unexpected(provider.error());
  for (const auto& section : kSections) {
    if (auto added = addSection(*document, section, file, configuration.declarations); !added) {
      return std::unexpected(added.error());
    }
  }
  // addSection appends section by section; the sort sets up the order by address that
  // `declarations` keeps.
  std::ranges::sort(configuration.declarations, {}, &Declaration::address);
  auto imports = parseImports(*document, file);
  if (!imports) return std::unexpected(imports.error());
  configuration.imports = std::move(*imports);
  auto moves = parseMoves(*document, file, configuration.positions);
  if (!moves) return std::unexpected(moves.error());
  configuration.moves = std::move(*moves);
  return configuration;
}

}  // namespace devhost
