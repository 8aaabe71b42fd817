#include "sandbox/options.hpp"

#include <gtest/gtest.h>

#include <map>

#include "sandbox/faults.hpp"

namespace sandbox {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

base::Result<Options> parse(std::vector<std::string_view> args, Variables variables = {}) {
  return parseOptions(args, [&](std::string_view name) -> std::optional<std::string> {
    // The map's std::less<> comparator lets it be searched with a string_view, without building a
    // string first.
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

TEST(Options, TakesEveryFlag) {
  auto options = parse({"--token", "t", "--port", "8443", "--data-dir", "/state", "--data-file", "/objects.json",
                        "--throttle-rate", "0.25", "--error-rate", "1", "--latency-ms", "40", "--seed", "7"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->token, "t");
  EXPECT_EQ(options->port, 8443);
  EXPECT_EQ(options->dataDir, "/state");
  EXPECT_EQ(options->dataFile, std::filesystem::path("/objects.json"));
  EXPECT_EQ(options->faults.throttle, 0.25);
  EXPECT_EQ(options->faults.error, 1.0);
  EXPECT_EQ(options->latency, std::chrono::milliseconds(40));
  EXPECT_EQ(options->seed, 7u);
}

TEST(Options, TheTokenComesFromTheFlagOrElseTheEnvironment) {
  EXPECT_EQ(parse({}, {{"ORVANT_SANDBOX_TOKEN", "from-env"}}).value().token, "from-env");
  EXPECT_EQ(parse({"--token", "from-flag"}, {{"ORVANT_SANDBOX_TOKEN", "from-env"}}).value().token, "from-flag");
  // A variable that is set but empty counts as no token, just like one that is missing.
  for (const Variables& variables : {Variables{}, Variables{{"ORVANT_SANDBOX_TOKEN", ""}}}) {
    auto refused = parse({"--port", "1"}, variables);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "no API token: give one with --token or in the environment variable ORVANT_SANDBOX_TOKEN");
  }
}

TEST(Options, TheDataFolderDefaultsToTheUsersStateFolder) {
  // XDG_STATE_HOME wins over HOME when both are set. With HOME alone, .local/state is added below
  // it.
  EXPECT_EQ(parse({"--token", "t"}, {{"XDG_STATE_HOME", "/xdg"}, {"HOME", "/home/u"}}).value().dataDir,
            "/xdg/orvant-sandbox");
  EXPECT_EQ(parse({"--token", "t"}, {{"HOME", "/home/u"}}).value().dataDir, "/home/u/.local/state/orvant-sandbox");
  EXPECT_FALSE(parse({"--token", "t"}).value().dataFile) << "objects live in memory unless a file is given";
}

TEST(Options, RefusesValuesOutOfRangeAndUnknownFlags) {
  const std::vector<std::string_view> refused[] = {
      {"--token", "t", "--port", "65536"},      {"--token", "t", "--port", "-1"},
      {"--token", "t", "--port", "80x"},        {"--token", "t", "--throttle-rate", "1.5"},
      {"--token", "t", "--error-rate", "-0.1"}, {"--token", "t", "--throttle-rate", "nan"},
      {"--token", "t", "--latency-ms", "-5"},   {"--token", "t", "--seed", "abc"},
      {"--token", "t", "--verbose", "1"},       {"--token", "t", "--port"},
  };
  for (const auto& args : refused) {
    EXPECT_FALSE(parse(args)) << args[2] << ' ' << (args.size() > 3 ? args[3] : std::string_view());
  }
}

TEST(FaultInjector, SharesOfZeroAndOneAreExactAndASeedRepeatsTheSequence) {
  const std::pair<FaultRates, std::optional<int>> exact[] = {{{0, 0}, std::nullopt},
                                                             {{1, 0}, 406},
                                                             {{0, 1}, 500},
                                                             {{1, 1}, 406}};
  for (const auto& [rates, status] : exact) {
    FaultInjector injector(rates, 1);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(injector.draw(), status) << rates.throttle << " " << rates.error;
  }

  FaultInjector first({0.5, 0.2}, 42), second({0.5, 0.2}, 42);
  std::map<std::optional<int>, int> seen;
  for (int i = 0; i < 1000; ++i) {
    auto drawn = first.draw();
    ASSERT_EQ(drawn, second.draw());
    ++seen[drawn];
  }
  // Loose bounds: the shares are honoured, not just any mix.
  EXPECT_GT(seen[406], 400);
  EXPECT_LT(seen[406], 600);
  EXPECT_GT(seen[500], 50);
  EXPECT_GT(seen[std::nullopt], 300);
}

}  // namespace
}  // namespace sandbox
