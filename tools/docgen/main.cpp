// docgen: writes the reference pages of a plug-in from its GetSchema answer and the example
// configurations.
//
//   docgen -plugin build/debug/src/plinthar-provider-orvant -examples examples -out docs [-readme README.md]
//
// With -readme, the README's tables of types (between its marker lines) are rewritten too,
// linked to the pages under -out as the README's folder sees it.
// Nothing is written unless the plug-in starts, answers GetSchema and every page could be
// made; each page is then replaced atomically.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/format.hpp"
#include "common/files.hpp"
#include "common/flags.hpp"
#include "docgen/examples.hpp"
#include "docgen/options.hpp"
#include "docgen/pages.hpp"
#include "docgen/reference.hpp"
#include "host/plugin_client.hpp"
#include "query/export.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::chrono::seconds kSchemaTimeout{60};
constexpr std::chrono::seconds kShutdownTimeout{30};
constexpr std::string_view kPluginPrefix = "plinthar-provider-";
constexpr std::string_view kProgram = "docgen";

// The GetSchema result of the plug-in, which is started for this alone.
base::Result<json> schemaOf(const std::string& binary) {
  auto plugin = host::PluginClient::start(binary, {});
  if (!plugin) return std::unexpected(plugin.error());
  auto answer = (*plugin)->send("GetSchema", json::object());
  if (answer.wait_for(kSchemaTimeout) != std::future_status::ready) {
    return base::failf("the plug-in %s gave no answer to GetSchema within %s", binary,
                       host::durationText(kSchemaTimeout));
  }
  // The result is taken here but its error is looked at only after the shutdown, so that a plug-in
  // answering with an error is shut down as well.
  auto result = host::resultOf("GetSchema", answer.get());
  (*plugin)->shutdown(kShutdownTimeout);
  if (!result) {
    // The last lines of the plug-in's log go after the error, as they may tell more than the
    // answer does.
    return base::failf("%s%s", result.error().message,
                       host::lastLinesText((*plugin)->lastLogLines(std::chrono::seconds(1))));
  }
  return result;
}

// "orvant" for "plinthar-provider-orvant": the provider's name in configurations.
std::string providerName(const std::string& binary) {
  std::string name = fs::path(binary).filename().string();
  // A binary without the prefix gives its whole file name as the provider's name.
  return name.starts_with(kPluginPrefix) ? name.substr(kPluginPrefix.size()) : name;
}

// The pages' folder as a link from the README: "docs" for README.md beside docs/.
std::string readmeLink(const fs::path& readme, const fs::path& out) {
  fs::path from = fs::absolute(readme).lexically_normal().parent_path();
  fs::path to = fs::absolute(out).lexically_normal();
  if (to.filename().empty()) to = to.parent_path();
  return to.lexically_relative(from).generic_string();
}

std::set<std::string> exportedTypes() {
  auto types = query::exportableTypes();
  return {types.begin(), types.end()};
}

// Marks the failures that come before writePages is called, when the output folder has not been
// touched.
std::unexpected<base::Error> nothingWritten(const base::Error& error) {
  return base::fail("no pages written: " + error.message);
}

base::Status generate(const docgen::Options& options) {
  auto examples = docgen::readExamples(options.examples, options.examples.filename().string());
  if (!examples) return nothingWritten(examples.error());
  auto schema = schemaOf(options.plugin);
  if (!schema) return nothingWritten(schema.error());
  auto pages = docgen::referencePages({.schema = *schema,
                                       .examples = std::move(*examples),
                                       .plugin = fs::path(options.plugin).filename().string(),
                                       .provider = providerName(options.plugin),
                                       .exported = exportedTypes()});
  if (!pages) return nothingWritten(pages.error());
  std::optional<std::string> readme;
  if (options.readme) {
    auto tables = docgen::typeTables(*schema, readmeLink(*options.readme, options.out));
    if (!tables) return nothingWritten(tables.error());
    auto updated = docgen::readmeWithTables(*options.readme, *tables);
    if (!updated) return nothingWritten(updated.error());
    readme = std::move(*updated);
  }
  for (const auto& missing : docgen::missingDescriptions(*schema)) {
    std::fprintf(stderr, "docgen: no description yet: %s\n", missing.c_str());
  }
  if (auto written = docgen::writePages(options.out, *pages); !written) return written;
  if (readme) return common::replaceFile(*options.readme, *readme, 0644);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = docgen::parseOptions(args);
  if (!options) return common::usageError(kProgram, options.error().message, common::usageLines(docgen::usage()));
  if (options->help) return common::printHelp(docgen::usage());
  if (options->version) return common::printVersion(kProgram);
  if (auto generated = generate(*options); !generated) {
    std::fprintf(stderr, "docgen: %s\n", generated.error().message.c_str());
    return 1;
  }
  return 0;
}
