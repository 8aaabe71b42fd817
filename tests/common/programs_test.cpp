// Every tool answers -help, --help, -version and a mistake alike, in the form that manual
// page generators read: the help on standard output with status 0, "NAME VERSION" first
// for the version, and a usage error on standard error with status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/child_process.hpp"

namespace {

using ::testing::StartsWith;

struct Tool {
  const char* name;
  const char* binary;
};

constexpr Tool kTools[] = {{"plinthar-devhost", ORVANT_DEVHOST_BINARY},
                           {"orvant-query", ORVANT_QUERY_BINARY},
                           {"orvant-sandbox", ORVANT_SANDBOX_BINARY},
                           {"docgen", DOCGEN_BINARY}};

host::Finished run(const Tool& tool, std::vector<std::string> args) {
  auto finished = host::runToExit(tool.binary, args, {"PATH=/usr/bin:/bin"}, std::chrono::seconds(30));
  EXPECT_TRUE(finished) << tool.name;
  return finished.value_or(host::Finished{});
}

TEST(Programs, EveryToolFollowsOneFlagConvention) {
  for (const Tool& tool : kTools) {
    for (const char* help : {"-h", "-help", "--help"}) {
      auto shown = run(tool, {help});
      EXPECT_EQ(shown.status, 0) << tool.name << " " << help;
      EXPECT_THAT(shown.standardOutput, StartsWith(std::string("usage: ") + tool.name)) << help;
      EXPECT_THAT(shown.standardOutput, ::testing::HasSubstr("\n  -version ")) << tool.name;
      EXPECT_EQ(shown.standardError, "") << tool.name;
    }
    for (const char* version : {"-version", "--version"}) {
      auto shown = run(tool, {version});
      EXPECT_EQ(shown.status, 0) << tool.name;
      EXPECT_EQ(shown.standardOutput, std::string(tool.name) + " " + ORVANT_VERSION + "\n");
    }
    auto mistaken = run(tool, {"--no-such-flag"});
    EXPECT_EQ(mistaken.status, 2) << tool.name;
    EXPECT_EQ(mistaken.standardOutput, "") << tool.name;
    EXPECT_THAT(mistaken.standardError,
                StartsWith(std::string(tool.name) + ": unknown flag -no-such-flag; see -help\nusage: " + tool.name));
  }
}

}  // namespace
