// orvant-query against the sandbox: what it prints, and how it ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "query_fixture.hpp"

namespace query_test {
namespace {

using Program = SandboxRun;

// A newline at the very end adds no empty last element, so "a\nb\n" gives two lines and an empty
// text gives none. The exact line counts in the tests below rely on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The window is given as fixed times, so the printed values may depend on the query and the window
// but not on the clock or on how many runs went before.
TEST_F(Program, PrintsTheSeriesOfAQueryTheSameForTheSameWindow) {
  // Whole minutes: the first and the last point lie on the window's ends.
  const std::vector<std::string> args{"-q", "ts(cpu.load)", "-s", "1699999980", "-e", "1700003580", "-g", "m"};
  auto printed = run(args);
  ASSERT_EQ(printed.status, 0) << printed.standardError;
  EXPECT_EQ(printed.standardError, "");
  auto lines = linesOf(printed.standardOutput);
  // Two heading lines come first, then a point for each minute with both ends counted: (1700003580
  // - 1699999980) / 60 = 60 steps, hence 61 points. Being an ASSERT, it also guards the indexing
  // that follows.
  ASSERT_EQ(lines.size(), 2u + 61u) << printed.standardOutput;
  EXPECT_EQ(lines[0], "ts(cpu.load) : sandbox");
  EXPECT_EQ(lines[1], "env : sandbox");
  EXPECT_TRUE(lines[2].starts_with("2023-11-14T22:13:00Z ")) << lines[2];
  EXPECT_TRUE(lines.back().starts_with("2023-11-14T23:13:00Z ")) << lines.back();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex("2023-11-14T2[23]:[0-5][0-9]:00Z [0-9]+\\.[0-9]{6}")))
        << lines[i];
  }
  EXPECT_EQ(run(args).standardOutput, printed.standardOutput);

  // -epoch prints the same points with their times in seconds.
  auto withEpoch = args;
  withEpoch.push_back("-epoch");
  auto epoch = linesOf(run(withEpoch).standardOutput);
  ASSERT_EQ(epoch.size(), lines.size());
  // Cutting at the first space keeps the space and the value, so only the time column may differ
  // between the two outputs.
  EXPECT_EQ(epoch[2], "1699999980" + lines[2].substr(lines[2].find(' ')));
  EXPECT_EQ(epoch.back(), "1700003580" + lines.back().substr(lines.back().find(' ')));
  EXPECT_NE(run({"-q", "ts(mem)", "-s", "1699999980", "-e", "1700003580", "-g", "m"}).standardOutput,
            printed.standardOutput);
}

TEST_F(Program, PrintsTheRawAnswerWithJsonAndTheQueryTextComesBackUnchanged) {
  // The text mixes characters with a meaning in URLs (&, #, %, ?, +), characters JSON must escape
  // (the quotes and the backslash) and a non-ASCII letter. Escaping too little, or twice, on the
  // way there or back would change it.
  const std::string text = "ts(\"cpu load\", env=a&b) + 1 #%/?\\ é";
  auto printed = run({"-q", text, "-window", "30m", "-json"});
  ASSERT_EQ(printed.status, 0) << printed.standardError;
  // With exceptions turned off, malformed output parses to a discarded value that is no object, so
  // the next assertion fails and shows the text instead of the test throwing.
  auto answer = nlohmann::json::parse(printed.standardOutput, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << printed.standardOutput;
  EXPECT_EQ(answer["query"], text);
  EXPECT_EQ(answer["timeseries"][0]["label"], text);
  EXPECT_FALSE(answer["timeseries"][0]["data"].empty());
}

TEST_F(Program, ReportsTheServicesRefusalWithExitStatusOne) {
  // Only the token is replaced. Address and certificate still lead to the running sandbox, so the
  // failure is the server's 401 and not a broken connection.
  auto unauthorised = run({"-q", "ts(cpu)"}, environment("wrong-token"));
  EXPECT_EQ(unauthorised.status, 1);
  EXPECT_EQ(unauthorised.standardOutput, "");
  EXPECT_TRUE(unauthorised.standardError.starts_with("orvant-query: server returned 401 Unauthorized\n"))
      << unauthorised.standardError;
  EXPECT_EQ(unauthorised.standardError.find("wrong-token"), std::string::npos) << "the token is never printed";

  // The program passes the unknown granularity on and the server refuses it, which is why this
  // ends with status 1 and not with the 2 of bad usage.
  auto badGranularity = run({"-q", "ts(cpu)", "-g", "fortnight"});
  EXPECT_EQ(badGranularity.status, 1);
  EXPECT_TRUE(badGranularity.standardError.starts_with("orvant-query: server returned 400 Bad Request\n"))
      << badGranularity.standardError;
}

TEST_F(Program, EndsWithExitStatusTwoOnBadUsage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  };
  // Each row's message is the start of the expected standard error. The last two rows leave out
  // one variable each, and the message has to name the one that is missing.
  const Case cases[] = {
      {{}, environment(), "orvant-query: no query given: -q QUERY; see -help\n"},
      {{"-q", "x", "-token", kToken}, environment(), "orvant-query: there is no -token flag"},
      {{"-q", "x"}, {"ORVANT_TOKEN=t"}, "orvant-query: ORVANT_ADDRESS is not set"},
      {{"-q", "x"}, {"ORVANT_ADDRESS=127.0.0.1:1"}, "orvant-query: ORVANT_TOKEN is not set"},
  };
  for (const auto& test : cases) {
    auto finished = run(test.args, test.env);
    EXPECT_EQ(finished.status, 2) << test.message;
    EXPECT_TRUE(finished.standardError.starts_with(test.message)) << finished.standardError;
    EXPECT_EQ(finished.standardOutput, "");
  }
  // The empty environment shows that help needs neither the address nor the token.
  auto help = run({"-help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.standardOutput.starts_with("usage: orvant-query")) << help.standardOutput;
}

TEST_F(Program, CreatesListsAndDeletesExternalLinks) {
  auto created = run({"links", "create", "-name", "logs", "-description", "the host's logs", "-template",
                      "https://logs.example/{{source}}", "-source-filter", "web-.*"});
  ASSERT_EQ(created.status, 0) << created.standardError;
  auto lines = linesOf(created.standardOutput);
  ASSERT_EQ(lines.size(), 1u);
  // The id stands alone on standard output, so it can be handed to the later commands as it is.
  const std::string id = lines[0];
  EXPECT_FALSE(id.empty());

  auto listed = run({"links", "list"});
  ASSERT_EQ(listed.status, 0) << listed.standardError;
  EXPECT_EQ(listed.standardOutput, id + "\tlogs\thttps://logs.example/{{source}}\n");
  auto asJson = nlohmann::json::parse(run({"links", "list", "-json"}).standardOutput, nullptr, false);
  ASSERT_TRUE(asJson.is_array());
  EXPECT_EQ(asJson[0]["SourceFilterRegex"], "web-.*");
  EXPECT_EQ(asJson[0]["creatorId"], "sandbox@localhost");

  // The description is left out. The refused link must not be stored either, since the listing
  // after the delete below expects an empty account.
  auto incomplete = run({"links", "create", "-name", "n", "-template", "t"});
  EXPECT_EQ(incomplete.status, 1);
  EXPECT_EQ(incomplete.standardError, "orvant-query: externa link name, description, and template must be specified\n");

  EXPECT_EQ(run({"links", "delete", id}).status, 0);
  // Having no links is a success. The notice goes to standard error, which leaves standard output
  // empty for whatever reads the list.
  auto none = run({"links", "list"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.standardOutput, "");
  EXPECT_EQ(none.standardError, "orvant-query: the account has no external links\n");
  auto again = run({"links", "delete", id});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.standardError.starts_with("orvant-query: server returned 404 Not Found\n")) << again.standardError;
}

}  // namespace
}  // namespace query_test
