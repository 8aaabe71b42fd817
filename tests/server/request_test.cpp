#include "plugin/server/request.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin/wire_text.hpp"

namespace plugin::server {
namespace {

using nlohmann::json;

// Params as the protocol's library would write them back.
std::string textOf(const Params& params) {
  std::string text;
  writeElement(text, params.object());
  return text;
}

TEST(ParseRequest, TakesIdMethodAndParams) {
  auto numbered = parseRequest(R"({"id": 7, "method": "GetSchema", "params": {"a": 1}})");
  ASSERT_TRUE(numbered.has_value());
  EXPECT_EQ(numbered->id, "7");
  EXPECT_EQ(numbered->method, "GetSchema");
  EXPECT_EQ(textOf(numbered->params), R"({"a":1})");

  auto named = parseRequest(R"({"id": "x-1", "method": "Shutdown"})");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->id, R"("x-1")");
  EXPECT_EQ(textOf(named->params), "{}") << "params left out count as empty";
}

// The library the host's answers were always read with keeps the last of a repeated name,
// and integers of any sign within 64 bits.
TEST(ParseRequest, ReadsMembersAndIdsAsTheProtocolsLibraryDoes) {
  auto repeated = parseRequest(R"({"id": 1, "method": "A", "params": {"x": 1}, "method": "B", "params": {"y": 2}})");
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->method, "B");
  EXPECT_EQ(textOf(repeated->params), R"({"y":2})");

  struct Case {
    const char* id;
    const char* echoed;
  };
  const Case cases[] = {{"-0", "0"},
                        {"-9223372036854775808", "-9223372036854775808"},
                        {"18446744073709551615", "18446744073709551615"},
                        {R"("tab\there \u00e9")", "\"tab\\there \xC3\xA9\""}};
  for (const auto& c : cases) {
    auto request = parseRequest(std::string(R"({"method": "M", "id": )") + c.id + "}");
    ASSERT_TRUE(request.has_value()) << c.id;
    EXPECT_EQ(request->id, c.echoed) << c.id;
  }
  // Tabs and carriage returns between tokens are white space.
  auto spaced = parseRequest("{\"id\":\t3,\r\"method\": \"M\"}\r");
  ASSERT_TRUE(spaced.has_value()) << spaced.error().message;
  EXPECT_EQ(spaced->id, "3");
}

TEST(ParseRequest, RefusesWhatCannotBeServedWithTheIdWhenItIsUsable) {
  struct Case {
    std::string line;
    const char* id;
    const char* message;
  };
  const Case cases[] = {
      // How a line that is not JSON is refused is tests/plugin/wire_text_test.cpp's.
      {"{\"id\": 1, \"method\": ", "null", "request is not valid JSON (error at byte 21)"},
      {std::string(513, '[') + std::string(513, ']'), "null", "request nests deeper than 512 levels"},
      // Not served for what came before the NUL byte.
      {std::string("{\"id\": 1, \"method\": \"GetSchema\"}\0", 33), "null",
       "request is not valid JSON (error at byte 33)"},
      {"[1, 2]", "null", "request is not a JSON object"},
      {"\"GetSchema\"", "null", "request is not a JSON object"},
      {R"({"method": "GetSchema", "params": {}})", "null", "request has no id"},
      {R"({"id": null, "method": "GetSchema"})", "null", "request id must be an integer or a string"},
      {R"({"id": 1.5, "method": "GetSchema"})", "null", "request id must be an integer or a string"},
      {R"({"id": 1e2, "method": "GetSchema"})", "null", "request id must be an integer or a string"},
      {R"({"id": 18446744073709551616, "method": "GetSchema"})", "null", "request id must be an integer or a string"},
      {R"({"id": {"n": 1}, "method": "GetSchema"})", "null", "request id must be an integer or a string"},
      {R"({"id": 3, "params": {}})", "3", "request has no method"},
      {R"({"id": "a", "method": 12})", R"("a")", "request method must be a string"},
      {R"({"id": 4, "method": "ReadResource", "params": []})", "4", "params of ReadResource must be an object"},
      {R"({"id": 5, "method": "ReadResource", "params": null})", "5", "params of ReadResource must be an object"},
  };
  for (const auto& c : cases) {
    auto request = parseRequest(c.line);
    ASSERT_FALSE(request.has_value()) << c.line;
    EXPECT_EQ(request.error().id, c.id) << c.line;
    EXPECT_EQ(request.error().message, c.message) << c.line;
  }
}

TEST(ParseRequest, KeepsTheRequestTextOutOfTheJsonError) {
  // The string is never closed, so the parse fails inside the value; nlohmann's own message would
  // quote the text last read.
  auto request = parseRequest(R"({"id": 1, "token": "s3cret)");
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().message.find("s3cret"), std::string::npos) << request.error().message;
}

TEST(Answers, AreOneCompactLineAndSurviveInvalidText) {
  EXPECT_EQ(resultAnswer("7", R"({"b":"x\ny"})"), R"({"id":7,"result":{"b":"x\ny"}})");
  EXPECT_EQ(errorAnswer(kNoId, "no"), R"({"id":null,"error":{"message":"no"}})");
  EXPECT_EQ(errorAnswer(R"("a")", "bad \xff byte <&>"),
            "{\"id\":\"a\",\"error\":{\"message\":\"bad \xEF\xBF\xBD byte <&>\"}}");
}

}  // namespace
}  // namespace plugin::server
