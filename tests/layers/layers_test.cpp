// The includes of src/ against the layers of the design: data flows from the framework to
// the provider to the client, and so do the includes; a layer may include the layers below
// it and the libraries of its own row.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string folder;                  // under src/; "main" for src/main.cpp
  std::vector<std::string> below;      // project folders it may include beside its own
  std::vector<std::string> libraries;  // include prefixes of the outside libraries it may use
};

const std::vector<Layer>& layers() {
  static const std::vector<Layer> table = {
      {"base", {}, {}},
      {"json", {"base"}, {"rapidjson/"}},
      {"client", {"base", "json"}, {"curl/"}},
      {"jsontext", {"base", "json"}, {"nlohmann/"}},
      {"plugin", {"base", "json", "jsontext"}, {"nlohmann/"}},
      {"provider", {"base", "json", "client", "plugin"}, {"utf8proc.h"}},
      {"main", {"base", "plugin", "provider"}, {}},
  };
  return table;
}

// Outside libraries by include prefix; any other <...> is the standard library or the system's.
const std::vector<std::string> kLibraries = {"nlohmann/", "rapidjson/", "curl/",  "utf8proc.h", "openssl/",
                                             "httplib.h", "gtest/",     "gmock/", "benchmark/"};

struct Include {
  bool quoted;
  std::string path;
};

std::string libraryOf(const std::string& path) {
  for (const auto& library : kLibraries) {
    if (path.starts_with(library)) return library;
  }
  return {};
}

// What a file of `folder` may not include, one line per include.
std::vector<std::string> violations(const std::string& folder, const std::vector<Include>& includes) {
  auto layer = std::ranges::find(layers(), folder, &Layer::folder);
  if (layer == layers().end()) return {"no layer " + folder};
  std::vector<std::string> refused;
  for (const auto& include : includes) {
    if (include.quoted) {
      std::string target = include.path.substr(0, include.path.find('/'));
      bool own = target == folder;
      bool allowed = own || std::ranges::find(layer->below, target) != layer->below.end();
      if (!allowed) refused.push_back("\"" + include.path + "\"");
    } else if (std::string library = libraryOf(include.path); !library.empty()) {
      if (std::ranges::find(layer->libraries, library) == layer->libraries.end()) {
        refused.push_back("<" + include.path + ">");
      }
    }
  }
  return refused;
}

std::vector<Include> includesOf(const fs::path& file) {
  static const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, directive)) includes.push_back({match[1] == "\"", match[2]});
  }
  return includes;
}

TEST(Layers, TheRuleRefusesAnIncludeUpwardSidewaysOrOfAnotherLayersLibrary) {
  EXPECT_EQ(violations("plugin", {{true, "plugin/value.hpp"},
                                  {true, "base/error.hpp"},
                                  {false, "nlohmann/json.hpp"},
                                  {false, "vector"},
                                  {true, "client/client.hpp"},
                                  {true, "provider/provider.hpp"},
                                  {false, "curl/curl.h"}}),
            (std::vector<std::string>{"\"client/client.hpp\"", "\"provider/provider.hpp\"", "<curl/curl.h>"}));
  EXPECT_EQ(violations("json", {{true, "client/common.hpp"}, {false, "rapidjson/reader.h"}}),
            (std::vector<std::string>{"\"client/common.hpp\""}));
  EXPECT_EQ(violations("client", {{true, "plugin/handle.hpp"}, {true, "json/json.hpp"}}),
            (std::vector<std::string>{"\"plugin/handle.hpp\""}));
  EXPECT_EQ(violations("base", {{true, "json/json.hpp"}, {false, "nlohmann/json.hpp"}, {false, "unistd.h"}}),
            (std::vector<std::string>{"\"json/json.hpp\"", "<nlohmann/json.hpp>"}));
  // Tools and tests sit above src/ and are never included from it.
  EXPECT_EQ(violations("provider", {{true, "sandbox/store.hpp"}, {true, "support/fake_service.hpp"}}),
            (std::vector<std::string>{"\"sandbox/store.hpp\"", "\"support/fake_service.hpp\""}));
}

TEST(Layers, EveryIncludeOfTheSourcesKeepsToItsLayer) {
  const fs::path src = fs::path(ORVANT_SOURCE_DIR) / "src";
  std::map<std::string, int> filesPerLayer;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".hpp") continue;
    fs::path relative = entry.path().lexically_relative(src);
    std::string folder = relative.has_parent_path() ? relative.begin()->string() : relative.stem().string();
    ++filesPerLayer[folder];
    for (const auto& refused : violations(folder, includesOf(entry.path()))) {
      ADD_FAILURE() << "src/" << relative.string() << " includes " << refused << ", which the " << folder
                    << " layer may not";
    }
  }
  // Every layer of the table was read, so an empty or moved tree cannot pass.
  for (const auto& layer : layers()) EXPECT_GT(filesPerLayer[layer.folder], 0) << layer.folder;
  for (const auto& [folder, files] : filesPerLayer) {
    EXPECT_NE(std::ranges::find(layers(), folder, &Layer::folder), layers().end())
        << "src/" << folder << " has no layer";
  }
}

}  // namespace
