/*
 * Pins down how parseRequest turns one line of JSON into a request or an error, and how
 * resultAnswer and errorAnswer write the reply line. An error carries the id to answer with, or
 * null when the line gave no usable one, next to a message that is mostly compared word for word.
 */
#include "plugin/server/request.hpp"

#include <gtest/gtest.h>

namespace plugin::server {
namespace {

using nlohmann::json;

TEST(ParseRequest, TakesIdMethodAndParams) {
  auto numbered = parseRequest(R"({"id": 7, "method": "GetSchema", "params": {"a": 1}})");
  ASSERT_TRUE(numbered.has_value());
  EXPECT_EQ(numbered->id, 7);
  EXPECT_EQ(numbered->method, "GetSchema");
  EXPECT_EQ(numbered->params, json({{"a", 1}}));

  auto named = parseRequest(R"({"id": "x-1", "method": "Shutdown"})");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->id, "x-1");
  EXPECT_EQ(named->params, json::object()) << "params left out count as empty";
}

TEST(ParseRequest, RefusesWhatCannotBeServedWithTheIdWhenItIsUsable) {
  struct Case {
    const char* line;
    // Null stands for an id that is absent, of the wrong type, or lost because the line did not
    // parse, as with the 1 in the first case.
    json id;
    const char* message;
  };
  // Byte numbers count from 1: the first line has 20 characters, so 21 is just past its end, and
  // "not json" fails at 2, where "null" would need a "u".
  const Case cases[] = {
      {"{\"id\": 1, \"method\": ", nullptr, "request is not valid JSON (error at byte 21)"},
      {"not json", nullptr, "request is not valid JSON (error at byte 2)"},
      {"[1, 2]", nullptr, "request is not a JSON object"},
      {"\"GetSchema\"", nullptr, "request is not a JSON object"},
      {R"({"method": "GetSchema", "params": {}})", nullptr, "request has no id"},
      {R"({"id": null, "method": "GetSchema"})", nullptr, "request id must be an integer or a string"},
      {R"({"id": 1.5, "method": "GetSchema"})", nullptr, "request id must be an integer or a string"},
      {R"({"id": {"n": 1}, "method": "GetSchema"})", nullptr, "request id must be an integer or a string"},
      {R"({"id": 3, "params": {}})", 3, "request has no method"},
      {R"({"id": "a", "method": 12})", "a", "request method must be a string"},
      {R"({"id": 4, "method": "ReadResource", "params": []})", 4, "params of ReadResource must be an object"},
      {R"({"id": 5, "method": "ReadResource", "params": null})", 5, "params of ReadResource must be an object"},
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
  EXPECT_EQ(resultAnswer(7, {{"b", "x\ny"}}), R"({"id":7,"result":{"b":"x\ny"}})");
  EXPECT_EQ(errorAnswer(nullptr, "no"), R"({"id":null,"error":{"message":"no"}})");
  // The byte 0xff is not valid UTF-8 and comes out as U+FFFD, which is EF BF BD.
  EXPECT_EQ(resultAnswer("a", {{"s", "bad \xff byte"}}), "{\"id\":\"a\",\"result\":{\"s\":\"bad \xEF\xBF\xBD byte\"}}");
}

}  // namespace
}  // namespace plugin::server
