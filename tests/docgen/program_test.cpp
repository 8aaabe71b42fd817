// The docgen program as the README runs it: on the built plug-in, whose pages must be the
// committed ones, and on plug-ins that cannot serve it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../sandbox/temp_folder.hpp"
#include "host/child_process.hpp"
#include "host/plugin_client.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The build passes the source folder in as a macro. The tests read the README, docs and examples
// from it and write to temporary folders, so a run leaves the committed files alone.
const fs::path kSource = ORVANT_SOURCE_DIR;

// Reads bytes without newline translation, so comparisons are exact. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on file before a
  // caller starts a program that reads or executes it. Existing content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// Every file under `folder`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Folders themselves are left out, so an empty one goes unnoticed. The generic form uses
    // forward slashes, and the set sorts the names, so comparisons do not depend on the order in
    // which the folder is walked.
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return files;
}

host::Finished runDocgen(const std::string& plugin, const fs::path& out,
                         const fs::path& examples = kSource / "examples", std::vector<std::string> more = {}) {
  std::vector<std::string> arguments{"-plugin", plugin, "-examples", examples.string(), "-out", out.string()};
  arguments.insert(arguments.end(), more.begin(), more.end());
  // The outer result tells whether the program ran to its end within two minutes; the exit status
  // inside it is left for each test to judge.
  auto run = host::runToExit(DOCGEN_BINARY, arguments, host::pluginEnvironment({}, std::nullopt),
                             std::chrono::seconds(120));
  // The message is evaluated when the expectation fails, so error() is not called on a successful
  // run. After a failure the caller goes on with a default result, the test being marked as failed
  // already.
  EXPECT_TRUE(run.has_value()) << run.error().message;
  return run.value_or(host::Finished{});
}

TEST(Docgen, TheCommittedPagesAreThoseThePluginGives) {
  // A copy of the README beside the pages, so that its tables link to them as the real one does.
  sandbox_test::TempFolder scratch;
  fs::path out = scratch / "docs";
  fs::create_directories(out);
  writeFile(scratch / "README.md", readFile(kSource / "README.md"));
  auto run = runDocgen(ORVANT_PROVIDER_BINARY, out, kSource / "examples",
                       {"-readme", (scratch / "README.md").string()});
  ASSERT_EQ(run.status, 0) << run.standardError;
  // Compares inside EXPECT_TRUE so that a difference prints the hint and not two whole files.
  EXPECT_TRUE(readFile(scratch / "README.md") == readFile(kSource / "README.md"))
      << "README.md's tables of types differ from what the plug-in's schema gives: run scripts/docs";

  const fs::path committed = kSource / "docs";
  std::set<std::string> generated = filesUnder(out);
  // First direction: each generated page must equal the committed one. A page that was never
  // committed reads as empty and so differs from one with text.
  for (const auto& page : generated) {
    EXPECT_TRUE(readFile(committed / page) == readFile(out / page))
        << "docs/" << page << " differs from what the plug-in's schema and the examples give: run scripts/docs";
  }
  // Second direction: a committed page that was not generated is left over from a type that is
  // gone. Only these two folders are searched, so other documents under docs may exist without
  // being generated.
  for (const char* folder : {"resources", "data-sources"}) {
    // The directory iterator throws on a folder that does not exist, and a plug-in without data
    // sources need not have one.
    if (!fs::exists(committed / folder)) continue;
    for (const auto& entry : fs::directory_iterator(committed / folder)) {
      std::string page = std::string(folder) + "/" + entry.path().filename().string();
      EXPECT_TRUE(generated.contains(page))
          << "docs/" << page << " belongs to no type of the plug-in: run scripts/docs";
    }
  }
  // Had nothing been generated, the first loop would pass without checking a page; one known name
  // rules that out.
  EXPECT_TRUE(generated.contains("resources/orvant_alert.md"));
}

TEST(Docgen, WritesDataSourcePagesAndRemovesThoseOfTypesThatAreGone) {
  sandbox_test::TempFolder out;
  // Three files that docgen will not generate in this run: a page in a type folder, which must go,
  // a document at the top and a file in a type folder that is not a page, which must both stay.
  writeFile(out / "resources" / "test_gone.md", "old page");
  writeFile(out / "plugin-protocol.md", "not generated");
  writeFile(out / "resources" / "README.txt", "not a page");
  auto run = runDocgen(DEVHOST_TEST_PLUGIN, out.path());
  ASSERT_EQ(run.status, 0) << run.standardError;

  EXPECT_EQ(filesUnder(out.path()), (std::set<std::string>{"index.md", "plugin-protocol.md", "resources/README.txt",
                                                           "resources/test_crash.md", "resources/test_hang.md",
                                                           "resources/test_thing.md", "data-sources/test_lookup.md"}));
  EXPECT_THAT(readFile(out / "data-sources" / "test_lookup.md"), HasSubstr("- `key` (Required, string).\n"));
  EXPECT_THAT(readFile(out / "resources" / "test_thing.md"), HasSubstr("This type cannot be imported.\n"));
  // This is mode 0644: the owner may write, the group and others may read. The mask drops bits
  // outside the ordinary permissions before the comparison.
  EXPECT_EQ(fs::status(out / "index.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The test plug-in describes nothing, and docgen says so.
  EXPECT_THAT(run.standardError, HasSubstr("docgen: no description yet: test_thing: summary\n"));
}

TEST(Docgen, APluginThatCannotServeLeavesThePagesAsTheyWere) {
  sandbox_test::TempFolder scratch;
  // The script fails before any handshake. Its log line and its exit status 3 must both turn up in
  // docgen's message.
  writeFile(scratch / "exits.sh", "#!/bin/sh\necho 'no licence for this machine' >&2\nexit 3\n");
  // A newly written file has no execute bit; without it the script could not be started, and the
  // case would test the wrong failure.
  fs::permissions(scratch / "exits.sh", fs::perms::owner_all);
  struct Case {
    std::string plugin;
    std::string message;
  };
  // The plug-ins fail at successive stages: one cannot be started, one exits before the handshake,
  // and one completes the handshake but answers GetSchema with an error.
  const Case cases[] = {
      {(scratch / "missing").string(),
       "cannot start " + (scratch / "missing").string() + ": No such file or directory"},
      {(scratch / "exits.sh").string(),
       "exited with status 3 before its handshake; its last log lines:\n"
       "  no licence for this machine"},
      {DOCGEN_TEST_PLUGIN, "the plug-in could not serve GetSchema: GetSchema is out of order today"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    sandbox_test::TempFolder out;
    // An old page is in place beforehand, so the checks below can tell an untouched folder from
    // one that was cleared or rewritten.
    writeFile(out / "index.md", "the old index");
    auto run = runDocgen(c.plugin, out.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.standardError, StartsWith("docgen: no pages written: "));
    EXPECT_THAT(run.standardError, HasSubstr(c.message));
    EXPECT_EQ(filesUnder(out.path()), std::set<std::string>{"index.md"});
    EXPECT_EQ(readFile(out / "index.md"), "the old index");
  }
}

TEST(Docgen, BadExamplesOrArgumentsWriteNothing) {
  sandbox_test::TempFolder examples;
  // The JSON stops after the colon, so parsing fails. The expected message names the file by its
  // folder's last component, not by its full path.
  writeFile(examples / "broken.json", "{\"resource\": ");
  sandbox_test::TempFolder out;
  auto run = runDocgen(ORVANT_PROVIDER_BINARY, out.path(), examples.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.standardError, HasSubstr("docgen: no pages written: " + examples.path().filename().string() +
                                           "/broken.json is not valid JSON"));
  EXPECT_TRUE(fs::is_empty(out.path()));

  // A README without the tables' markers stops the run before any page is written.
  sandbox_test::TempFolder bare;
  writeFile(bare / "README.md", "# no markers\n");
  // Uses the same output folder as the run above, which must still be empty afterwards; the README
  // must also keep its text.
  auto unmarked = runDocgen(ORVANT_PROVIDER_BINARY, out.path(), kSource / "examples",
                            {"-readme", (bare / "README.md").string()});
  EXPECT_EQ(unmarked.status, 1);
  EXPECT_THAT(unmarked.standardError, HasSubstr("README.md lacks the lines that enclose the generated tables"));
  EXPECT_TRUE(fs::is_empty(out.path()));
  EXPECT_EQ(readFile(bare / "README.md"), "# no markers\n");

  // Calls the program directly because runDocgen always passes -examples and -out. Wrong arguments
  // end with status 2, while a run that fails later ends with 1.
  auto usage = host::runToExit(DOCGEN_BINARY, {"-plugin", ORVANT_PROVIDER_BINARY},
                               host::pluginEnvironment({}, std::nullopt), std::chrono::seconds(30));
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->status, 2);
  EXPECT_THAT(usage->standardError, StartsWith("docgen: -examples is missing\nusage: docgen -plugin PATH"));
}

}  // namespace
