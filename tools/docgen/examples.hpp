#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace docgen {

// The objects of one type in the example configurations, which are the development host's
// JSON form: {"resource": {"TYPE": {"NAME": {...}}}, "data": {"TYPE": {"NAME": {...}}}}.
struct Example {
  std::string file;             // as the pages name it: "examples/quickstart/main.json"
  std::string name;             // the object's name in that file
  nlohmann::ordered_json body;  // its attributes, in the file's order
};

struct ExampleIndex {
  std::map<std::string, std::vector<Example>> resources;    // by type
  std::map<std::string, std::vector<Example>> dataSources;  // by type

  // The examples of a type, in file order; empty when none uses it.
  const std::vector<Example>& resourcesOf(const std::string& type) const;
  const std::vector<Example>& dataSourcesOf(const std::string& type) const;
};

// Every object of every "*.json" file under `folder` (its subfolders included), the files
// in path order; `shownAs` is what the pages call the folder. A file that cannot be read,
// is not JSON or does not have the configuration's shape fails, naming the file.
base::Result<ExampleIndex> readExamples(const std::filesystem::path& folder, const std::string& shownAs);

}  // namespace docgen
