/*
 * Turns a folder of example configurations into two maps, one of resources and one of data
 * sources, each from a type to its examples. readExamples lists and sorts the files, parses them
 * one after another and has collect append their objects to the maps. The first error is returned
 * in place of the index, so a caller gets a whole index or none. Lookups go through examplesIn,
 * which hands out references rather than copies.
 */
#include "docgen/examples.hpp"

#include <algorithm>
#include <system_error>

#include "common/files.hpp"
#include "jsontext/read.hpp"

namespace docgen {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Section = std::map<std::string, std::vector<Example>>;

const std::vector<Example>& examplesIn(const Section& section, const std::string& type) {
  // Static because the caller gets a reference, which must outlive the call. A list that is found
  // belongs to the index and lasts no longer than it.
  static const std::vector<Example> none;
  auto found = section.find(type);
  return found == section.end() ? none : found->second;
}

base::Result<std::vector<fs::path>> jsonFilesUnder(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
  }
  if (error) return base::failf("cannot list the examples in %s: %s", folder.string(), error.message());
  // Directory iteration has no set order; sorting keeps the examples of a type in the same order
  // from run to run.
  std::ranges::sort(files);
  return files;
}

// Adds the objects of one section ("resource" or "data") of a configuration.
base::Status collect(const ordered_json& configuration, const char* key, const std::string& file, Section& into) {
  auto section = configuration.find(key);
  if (section == configuration.end()) return {};
  if (!section->is_object()) return base::failf("%s: \"%s\" is not an object", file, key);
  for (const auto& [type, objects] : section->items()) {
    if (!objects.is_object()) return base::failf("%s: \"%s\".\"%s\" is not an object", file, key, type);
    for (const auto& [name, body] : objects.items()) {
      if (!body.is_object()) return base::failf("%s: %s.%s is not an object", file, type, name);
      // Reached only for an actual object, so a type with an empty {} gets no entry. The same name
      // in two files gives two examples.
      into[type].push_back({.file = file, .name = name, .body = body});
    }
  }
  return {};
}

base::Result<ordered_json> parseConfiguration(const std::string& text, const std::string& file) {
  auto configuration = jsontext::readOrdered(text);
  if (!configuration) {
    // Every case has to return, since the code after the switch reads a value that a failed result
    // does not hold.
    switch (configuration.error().kind) {
      case jsontext::Fault::Kind::TooDeep:
        return base::failf("%s nests deeper than %d levels", file, jsontext::kMaxDepth);
      case jsontext::Fault::Kind::NumberOutOfRange:
        return base::failf("%s holds a number beyond the range of a double (at byte %d)", file,
                           configuration.error().byte);
      case jsontext::Fault::Kind::Syntax:
      case jsontext::Fault::Kind::TooLarge:
        return base::failf("%s is not valid JSON (error at byte %d)", file, configuration.error().byte);
    }
  }
  if (!configuration->is_object()) return base::failf("%s is not a JSON object", file);
  return std::move(*configuration);
}

}  // namespace

const std::vector<Example>& ExampleIndex::resourcesOf(const std::string& type) const {
  return examplesIn(resources, type);
}

const std::vector<Example>& ExampleIndex::dataSourcesOf(const std::string& type) const {
  return examplesIn(dataSources, type);
}

base::Result<ExampleIndex> readExamples(const fs::path& folder, const std::string& shownAs) {
  auto files = jsonFilesUnder(folder);
  if (!files) return std::unexpected(files.error());
  ExampleIndex index;
  for (const auto& path : *files) {
    // With the folder /src/examples shown as examples, /src/examples/quickstart/main.json becomes
    // examples/quickstart/main.json.
    std::string file = (fs::path(shownAs) / path.lexically_relative(folder)).generic_string();
    auto text = common::readFile(path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return base::failf("%s vanished while it was read", file);
    auto configuration = parseConfiguration(**text, file);
    if (!configuration) return std::unexpected(configuration.error());
    auto added = collect(*configuration, "resource", file, index.resources);
    if (added) added = collect(*configuration, "data", file, index.dataSources);
    if (!added) return std::unexpected(added.error());
  }
  return index;
}

}  // namespace docgen
