#include "provider/text.hpp"

#include <gtest/gtest.h>

namespace provider {
namespace {

struct TrimCase {
  std::string in;
  std::string out;
};

TEST(TrimText, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const TrimCase cases[] = {
      {"", ""},
      {"  \t\n\v\f\r", ""},
      {"ts(cpu) > 1\n", "ts(cpu) > 1"},
      {"\xC2\x85\xC2\xA0x\xE2\x80\x80\xE2\x80\x8A", "x"},  // U+0085 U+00A0 x U+2000 U+200A
      {"\xE1\x9A\x80"
       "a b\xE2\x80\xA8\xE2\x80\xA9",
       "a b"},                                                     // U+1680 ... U+2028 U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80x\xE3\x80\x80", "x"},  // U+202F U+205F U+3000
      {"a \t b", "a \t b"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
      {" \xFF ", "\xFF"},                                          // invalid byte kept
  };
  for (const auto& c : cases) EXPECT_EQ(trimText(c.in), c.out) << c.in;
}

TEST(CaseMapping, UsesSimpleMappingPerCharacter) {
  EXPECT_EQ(lowerText("CLASSIC"), "classic");
  EXPECT_EQ(lowerText("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ -> été
  EXPECT_EQ(upperText("threshold"), "THRESHOLD");
  EXPECT_EQ(upperText("\xCF\x83x"), "\xCE\xA3X");  // σx -> ΣX
  EXPECT_EQ(lowerText("a\xFFZ"), "a\xFFz");
}

}  // namespace
}  // namespace provider
