/*
 * Checks how LineSplitter cuts chunks of bytes into lines and replaces over-long ones by a single
 * refusal. A table of cases runs through one helper, which feeds the chunks in order to a fresh
 * splitter, then finishes it and compares what the sink collected.
 */
#include "plugin/server/line_splitter.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plugin::server {
namespace {

// Lines as seen by the sink; a refused one shows as "<too long>".
std::vector<std::string> split(std::size_t limit, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  // The text is copied into a string of its own, so the collected lines do not depend on the
  // splitter's buffer.
  LineSink sink = [&](const Line& line) { lines.push_back(line.tooLong ? "<too long>" : std::string(line.text)); };
  LineSplitter splitter(limit);
  for (const auto& chunk : chunks) splitter.feed(chunk, sink);
  // Needed after the last chunk: it delivers a line that has no end yet, such as "bc" in "a\nbc".
  splitter.finish(sink);
  return lines;
}

struct SplitCase {
  const char* name;
  std::size_t limit;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

TEST(LineSplitter, CutsLinesAcrossChunksAndRefusesLongOnesWhole) {
  const SplitCase cases[] = {
      {"several lines in one chunk", 10, {"a\nbb\nccc\n"}, {"a", "bb", "ccc"}},
      {"a line spread over chunks", 10, {"ab", "cd", "e\nf\n"}, {"abcde", "f"}},
      {"empty lines are kept for the reader to judge", 10, {"\n\na\n"}, {"", "", "a"}},
      {"last line without its end", 10, {"a\nbc"}, {"a", "bc"}},
      {"a line exactly at the limit", 4, {"abcd\n"}, {"abcd"}},
      {"one byte over the limit", 4, {"abcde\nok\n"}, {"<too long>", "ok"}},
      {"over the limit only after several chunks", 4, {"ab", "cd", "e", "fgh\nok\n"}, {"<too long>", "ok"}},
      {"an over-long last line without its end", 4, {"ok\nabcdefgh"}, {"ok", "<too long>"}},
      {"two long lines in a row", 2, {"abc\ndef\nx\n"}, {"<too long>", "<too long>", "x"}},
      {"the line end alone in a chunk", 4, {"abcde", "\n", "ok\n"}, {"<too long>", "ok"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.limit, c.chunks), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace plugin::server
