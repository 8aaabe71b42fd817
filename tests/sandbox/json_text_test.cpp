// Request bodies read from outside: bounded in depth and in the memory they take once read.
#include <gtest/gtest.h>

#include <string>

#include "sandbox/json_text.hpp"

namespace sandbox {
namespace {

std::string arrayOf(std::size_t members, const std::string& member) {
  std::string text = "[";
  text.reserve(members * (member.size() + 1) + 2);
  for (std::size_t i = 0; i < members; ++i) {
    if (i > 0) text += ',';
    text += member;
  }
  return text + "]";
}

TEST(JsonText, ABodyIsReadWithinItsBounds) {
  auto read = parsedBody(R"({"name":"a","tags":["x",{"y":[1,2.5,null,true]}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), R"({"name":"a","tags":["x",{"y":[1,2.5,null,true]}]})") << "members keep their order";

  EXPECT_TRUE(parsedBody(std::string(maxJsonDepth, '[') + std::string(maxJsonDepth, ']')));
  auto deep = parsedBody(std::string(maxJsonDepth + 1, '[') + std::string(maxJsonDepth + 1, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().status, 400);
  auto broken = parsedBody(R"({"name":)");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().status, 400);
}

// A few megabytes of small values would take twenty times their size once read.
TEST(JsonText, ABodyThatWouldTakeTooMuchMemoryIsRefused) {
  std::size_t members = maxParsedJsonBytes / 64 + 1;
  auto refused = parsedBody(arrayOf(members, "0"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413);
  EXPECT_EQ(refused.error().message, "the request body would take more than 256 MiB once read");
  EXPECT_TRUE(parsedBody(arrayOf(members / 64, "0")));
}

}  // namespace
}  // namespace sandbox
