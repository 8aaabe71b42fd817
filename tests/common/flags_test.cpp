/*
 * Runs readFlags over one small flag table and checks the options it fills, the line it returns
 * and the exact wording of its errors. The parsing tests go through one helper, which starts from
 * fresh options and hands back both results, so no case sees what another has set. The checks on
 * which command takes which flag, and on stray arguments, work on a line already read. The help
 * test uses the same table and compares the whole text, so a changed row shows up there too.
 */
#include "common/flags.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace common {
namespace {

enum class Command { Get, Put };

struct Options {
  std::string file;
  bool quiet = false;
  std::vector<std::string> tags;
};

using TestFlag = Flag<Options>;

// The rows differ in shape on purpose: one takes a value, one is a switch bound to a command, one
// repeats with its own setter and group, and one has nothing but a refusal. Row order matters, as
// the help test expects the flags in this order.
constexpr std::array kFlags{
    TestFlag{.name = "file", .value = "FILE", .help = "the file", .set = textInto<&Options::file>},
    TestFlag{.name = "quiet",
             .help = "say nothing\nat all",
             .set = switchOn<&Options::quiet>,
             .commands = commandBit(Command::Put)},
    TestFlag{.name = "tag",
             .value = "TAG",
             .help = "a tag",
             .set = [](Options& o, std::string_view, std::string_view v) -> base::Status {
               // A setter may refuse a value itself, and its message reaches the caller unchanged:
               // "-tag=" hands it an empty value and yields just this text.
               if (v.empty()) return base::fail("-tag takes a tag, not nothing");
               o.tags.emplace_back(v);
               return {};
             },
             .repeats = true,
             .group = "Selection"},
    TestFlag{.name = "password", .refusal = "there is no -password flag: it comes from the environment"},
};

struct Read {
  base::Result<Line> line;
  Options options;
};

// The vector of arguments ends with this call, but its views point at string literals, so the
// arguments kept in the line stay readable afterwards.
Read read(std::vector<std::string_view> args) {
  Options options;
  auto line = readFlags(std::span<const TestFlag>(kFlags), args, options);
  return {std::move(line), std::move(options)};
}

TEST(Flags, EveryWayOfWritingAFlagSetsIt) {
  // The first element spells out its type because the nested braces after it give the compiler
  // nothing to deduce one from.
  for (std::vector<std::string_view> args : {std::vector<std::string_view>{"-file", "a", "-quiet"},
                                             {"--file", "a", "--quiet"},
                                             {"-file=a", "--quiet"},
                                             {"--file=a", "-quiet"}}) {
    auto [line, options] = read(args);
    ASSERT_TRUE(line) << args[0] << ": " << line.error().message;
    EXPECT_EQ(options.file, "a") << args[0];
    EXPECT_TRUE(options.quiet) << args[0];
    EXPECT_TRUE(line->arguments.empty());
  }
  // A value may start with a dash or hold "="; the last of a flag given twice counts.
  auto [line, options] = read({"-file", "-x=y", "-file=b=c"});
  // "-x=y" is consumed as the value of the first -file. The second splits at its first "=", which
  // leaves "b=c" and replaces the earlier value.
  ASSERT_TRUE(line);
  EXPECT_EQ(options.file, "b=c");
}

TEST(Flags, ArgumentsAndRepeatedFlagsAreKeptInOrder) {
  auto [line, options] = read({"get", "-tag", "x", "one", "-", "-tag=y", "--", "-file", "two"});
  ASSERT_TRUE(line) << line.error().message;
  // The lone "-" counts as an argument, while "--" is dropped and turns the "-file" after it into
  // one.
  EXPECT_EQ(line->arguments, (std::vector<std::string_view>{"get", "one", "-", "-file", "two"}));
  EXPECT_EQ(options.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(options.file, "") << "after --, nothing is a flag";
}

TEST(Flags, MistakesAreRefusedWithTheFirstOne) {
  // Messages name a flag with one dash and without its value, however it was written:
  // "--verbose=1" is reported as -verbose. That case also ends in a -file without a value, which
  // must stay unreported because it comes second.
  const std::pair<std::vector<std::string_view>, const char*> cases[] = {
      {{"-verbose"}, "unknown flag -verbose; see -help"},
      {{"--verbose=1", "-file"}, "unknown flag -verbose; see -help"},
      {{"-file"}, "-file needs a value"},
      {{"-quiet=yes"}, "-quiet takes no value"},
      {{"-help=1"}, "-help takes no value"},
      {{"-tag="}, "-tag takes a tag, not nothing"},
      {{"-password", "x"}, "there is no -password flag: it comes from the environment"},
      {{"--password=x"}, "there is no -password flag: it comes from the environment"},
      // A near name is suggested: a byte left out, swapped or added, also for the built-in flags.
      {{"-fil", "x"}, "unknown flag -fil; did you mean -file?"},
      {{"--quite"}, "unknown flag -quite; did you mean -quiet?"},
      {{"-tags=x"}, "unknown flag -tags; did you mean -tag?"},
      {{"-verison"}, "unknown flag -verison; did you mean -version?"},
      // Not a flag refused by its row, nor anything for a name too short or too far off.
      {{"-pasword"}, "unknown flag -pasword; see -help"},
      {{"-q"}, "unknown flag -q; see -help"},
      {{"-files-from"}, "unknown flag -files-from; see -help"},
  };
  for (const auto& [args, message] : cases) {
    auto [line, options] = read(args);
    ASSERT_FALSE(line) << message;
    EXPECT_EQ(line.error().message, message);
  }
}

TEST(Flags, HelpAndVersionWinOverMistakes) {
  // Help beats version even when it comes later, and either hides an unknown flag or a missing
  // value before or after it. The last row is the limit: -help standing where -file expects its
  // value is plain text, so the program runs.
  const std::pair<std::vector<std::string_view>, Asked> cases[] = {
      {{"-h"}, Asked::Help},
      {{"-verbose", "--help"}, Asked::Help},
      {{"-file", "x", "-help", "-file"}, Asked::Help},
      {{"--version", "-h"}, Asked::Help},
      {{"-version", "-bad"}, Asked::Version},
      {{"--version"}, Asked::Version},
      {{"-file", "-help"}, Asked::Run},  // the value of -file
  };
  for (const auto& [args, asked] : cases) {
    auto [line, options] = read(args);
    ASSERT_TRUE(line) << args[0] << ": " << line.error().message;
    EXPECT_EQ(line->asked, asked) << args[0] << " " << args.size();
  }
}

TEST(Flags, WhatACommandDoesNotTakeIsRefusedByName) {
  auto [line, options] = read({"get", "-file", "f", "-quiet"});
  ASSERT_TRUE(line);
  // The row for -file names no commands and passes for both; -quiet is bound to Put, so the same
  // line is accepted for put and refused for get.
  EXPECT_TRUE(line->refuseFlagsOutside(commandBit(Command::Put), "put"));
  auto refused = line->refuseFlagsOutside(commandBit(Command::Get), "get");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "-quiet is not a flag of get; see -help");

  // The command word itself is still among the arguments, so it is the one named here.
  auto extra = line->refuseArguments();
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message, "unexpected argument \"get\": only flags are taken; see -help");
  EXPECT_TRUE(read({"-file", "f"}).line->refuseArguments());
}

TEST(Flags, TheHelpIsMadeFromTheTable) {
  std::string help = helpText("usage: tool [flags]\n", "Does things.\n", std::span<const TestFlag>(kFlags),
                              "Exit 0.\n");
  // Descriptions start at column 27, and the second line of the text for -quiet is indented to
  // match. The password row is absent, and the built-in -help and -version follow the last group.
  EXPECT_EQ(help,
            "usage: tool [flags]\n"
            "\n"
            "Does things.\n"
            "\n"
            "Flags:\n"
            "  -file FILE               the file\n"
            "  -quiet                   say nothing\n"
            "                           at all\n"
            "\n"
            "Selection:\n"
            "  -tag TAG                 a tag (repeatable)\n"
            "  -help                    show this text and exit (also -h)\n"
            "  -version                 show the version and exit\n"
            "\n"
            "Every flag may also be written with two dashes (--name), and a value after \"=\"\n"
            "(-name=VALUE).\n"
            "\n"
            "Exit 0.\n");
  EXPECT_EQ(usageLines(help), "usage: tool [flags]\n");
  EXPECT_EQ(versionLine("tool"), std::string("tool ") + ORVANT_VERSION + "\n");
}

}  // namespace
}  // namespace common
