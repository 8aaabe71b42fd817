/*
 * Checks how a list of command line arguments becomes either filled-in options or an error
 * message. Each test passes its arguments through parsed() and inspects the result directly, so no
 * process or server is started. Accepted input is compared member by member, refused input by the
 * full text of its message. Help is tested last because it overrides a refusal that the table of
 * bad usage expects.
 */
#include "query/options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace query {
namespace {

// Lets a test write its arguments as a braced list. The vector is gone once the call returns, but
// the string literals its views point to last for the whole run.
base::Result<Options> parsed(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(QueryOptions, ReadsAQueryAndItsWindow) {
  // A value may follow its flag as the next argument or be joined to it with an equals sign, and
  // one or two dashes both work. Here --window=2d becomes 2 * 86400 = 172800 seconds, while the
  // start time stays empty because only the end was given.
  auto options = parsed({"-q", "ts(cpu)", "-e", "1700000000", "--window=2d", "-g", "m", "-p=50", "-json"});
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->command, Command::Query);
  EXPECT_EQ(options->query.QueryString, "ts(cpu)");
  EXPECT_EQ(options->query.StartTime, "");
  EXPECT_EQ(options->query.EndTime, "1700000000");
  EXPECT_EQ(options->windowSeconds, 2 * 86400);
  EXPECT_EQ(options->query.Granularity, "m");
  EXPECT_EQ(options->query.MaxPoints, "50");
  EXPECT_TRUE(options->json);

  options = parsed({"-q", "x", "-s", "10", "-e", "20"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->query.StartTime, "10");
  EXPECT_EQ(options->windowSeconds, 3600) << "the default hour, unused with -s";
}

TEST(QueryOptions, ReadsTheLinkCommands) {
  // The point tag filter may be repeated, each use adding one entry to the map. Only the first
  // equals sign separates key from regex, so dc=a=b gives the key dc and the regex a=b.
  auto created = parsed({"links", "create", "-name", "n", "-description", "d", "-template", "https://x/{{source}}",
                         "-source-filter", "web.*", "-point-tag-filter", "env=prod", "-point-tag-filter", "dc=a=b"});
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->command, Command::CreateLink);
  EXPECT_EQ(created->link.Name, "n");
  EXPECT_EQ(created->link.Template, "https://x/{{source}}");
  EXPECT_EQ(created->link.SourceFilterRegex, "web.*");
  EXPECT_EQ(created->link.PointTagFilterRegexes, (std::map<std::string, std::string>{{"dc", "a=b"}, {"env", "prod"}}));

  auto deleted = parsed({"links", "delete", "abc-1"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->command, Command::DeleteLink);
  EXPECT_EQ(deleted->linkId, "abc-1");

  auto listed = parsed({"links", "list", "-json"});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->command, Command::ListLinks);
  EXPECT_TRUE(listed->json);
}

TEST(QueryOptions, RefusesBadUsageWithAMessageThatSaysWhy) {
  // Messages are compared whole, so any change of wording in the parser has to be made here too.
  // The rows for -window cover an unknown unit, a zero length, a unit without a number and an
  // empty value, which all get the same answer. For -p the lower bound is 1, so 0 is refused,
  // whereas -s and -e accept 0.
  const std::pair<std::vector<std::string_view>, const char*> cases[] = {
      {{}, "no query given: -q QUERY; see -help"},
      {{"-s", "10"}, "no query given: -q QUERY; see -help"},
      {{"-q", "x", "-s", "10", "-window", "1h"}, "-s and -window cannot be used together"},
      {{"-q", "x", "-s", "20", "-e", "10"}, "-e 10 lies before -s 20"},
      {{"-q", "x", "-s", "yesterday"}, "-s takes a whole number from 0 to 99999999999, not \"yesterday\""},
      {{"-q", "x", "-e", "-5"}, "-e takes a whole number from 0 to 99999999999, not \"-5\""},
      {{"-q", "x", "-window", "1y"}, "-window takes a duration such as 90s, 30m, 1h, 2d or 1w, not \"1y\""},
      {{"-q", "x", "-window", "0h"}, "-window takes a duration such as 90s, 30m, 1h, 2d or 1w, not \"0h\""},
      {{"-q", "x", "-window", "h"}, "-window takes a duration such as 90s, 30m, 1h, 2d or 1w, not \"h\""},
      {{"-q", "x", "-window", ""}, "-window takes a duration such as 90s, 30m, 1h, 2d or 1w, not \"\""},
      {{"-q", "x", "-p", "0"}, "-p takes a whole number from 1 to 1000000, not \"0\""},
      {{"-q"}, "-q needs a value"},
      {{"-q", "x", "-json=yes"}, "-json takes no value"},
      {{"-q", "x", "extra"}, "a query takes no arguments, only flags; see -help"},
      {{"-q", "x", "-verbose"}, "unknown flag -verbose; see -help"},
      {{"-q", "x", "-token", "secret"},
       "there is no -token flag: the address and token come from ORVANT_ADDRESS and ORVANT_TOKEN, so that the "
       "token stays out of the process list"},
      {{"links"}, "links needs list, create or delete; see -help"},
      {{"links", "rename"}, "unknown links command \"rename\"; see -help"},
      {{"links", "list", "-q", "x"}, "-q is not a flag of links list; see -help"},
      {{"links", "delete"}, "usage: orvant-query links delete ID"},
      {{"links", "delete", "a", "b"}, "usage: orvant-query links delete ID"},
      {{"links", "create", "-point-tag-filter", "=x"}, "-point-tag-filter takes KEY=REGEX, not \"=x\""},
  };
  for (const auto& [args, message] : cases) {
    auto options = parsed(args);
    // A wrongly accepted case ends the test here, before error() is asked of a result that holds
    // none.
    ASSERT_FALSE(options) << message;
    EXPECT_EQ(options.error().message, message);
  }
}

TEST(QueryOptions, HelpWinsOverEverythingElse) {
  // Without -help these arguments lack an ID and are refused with the usage line, as the table
  // above shows. With it, parsing succeeds and sets the help member.
  auto options = parsed({"links", "delete", "-help"});
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->help);
  EXPECT_NE(usage().find("ORVANT_TOKEN"), std::string_view::npos);
}

}  // namespace
}  // namespace query
