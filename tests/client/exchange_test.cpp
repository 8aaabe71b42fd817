/*
 * Exercises one request and answer round trip through orvant::crudWithPayload, plus the helpers
 * that recognise a vanished object and build object paths. Each exchange test scripts its answers
 * in a RecordingOrvanter, which hands them out one per call, and then reads service.sent for what
 * went out. Widget is the record that travels: it is encoded as the request body, and the answer's
 * "response" member is decoded back over it. The script therefore has to hold its answers in the
 * order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/common.hpp"
#include "exchange_fake.hpp"

namespace widget {

// The fields cover the ways a member can be written: ID and Ratio are left out when empty, while
// absent Tags still appear as null because they are marked Always.
struct Widget {
  std::optional<std::string> ID;
  std::string Name;
  std::int64_t Minutes = 0;
  std::optional<std::vector<std::string>> Tags;
  double Ratio = 0;
};
constexpr auto jsonFields(json::Tag<Widget>) {
  return json::fields(json::field("id", &Widget::ID, json::OmitEmpty), json::field("name", &Widget::Name, json::Always),
                      json::field("minutes", &Widget::Minutes, json::Always),
                      json::field("tags", &Widget::Tags, json::Always),
                      json::field("ratio", &Widget::Ratio, json::OmitEmpty));
}

}  // namespace widget

namespace {

using exchange_test::RecordingOrvanter;
using widget::Widget;

// Ratio stays 0 and is OmitEmpty, so the expected bodies below have no "ratio" member.
Widget sampleWidget() { return Widget{"w1", "name", 5, std::vector<std::string>{"a"}, 0}; }

TEST(Exchange, SendsTheRecordAsBodyAndKeepsWhatTheAnswerLeavesOut) {
  // The answer names only "name" and "tags", so ID and Minutes have to survive from the record
  // passed in; "status" and "extra" must do no harm.
  RecordingOrvanter service({R"({"status":{"code":200},"response":{"name":"renamed","tags":null},"extra":1})"});
  Widget widget = sampleWidget();
  // The same record is input and output, so the body has to be encoded before the answer is
  // decoded: the body still says "name" while the record ends up as "renamed".
  ASSERT_TRUE(orvant::crudWithPayload(service, "GET", "/api/v2/widget/w1", &widget, &widget));

  ASSERT_EQ(service.sent.size(), 1u);
  EXPECT_EQ(service.sent[0].method, "GET");
  EXPECT_EQ(service.sent[0].path, "/api/v2/widget/w1");
  EXPECT_EQ(service.sent[0].params, std::nullopt);
  EXPECT_EQ(service.sent[0].body, R"({"id":"w1","name":"name","minutes":5,"tags":["a"]})");
  EXPECT_EQ(widget.ID, "w1");
  EXPECT_EQ(widget.Name, "renamed");
  EXPECT_EQ(widget.Minutes, 5);
  EXPECT_EQ(widget.Tags, std::nullopt);
}

TEST(Exchange, SendsQueryParametersAndNullForAnAbsentInput) {
  // One answer for each of the two calls below, the create first.
  RecordingOrvanter service({R"({"response":{"id":"new"}})", R"({"response":{}})"});
  Widget created;
  // A null input still produces a body, the JSON text "null", rather than a request without one.
  ASSERT_TRUE(orvant::crudWithPayload(service, "POST", "/api/v2/widget", nullptr, &created));
  EXPECT_EQ(created.ID, "new");
  // With a null output the response is dropped. The body shows `created` as the first call left
  // it: the ID from the answer and defaults for the rest.
  ASSERT_TRUE(orvant::crudWithPayload(service, "DELETE", "/api/v2/widget/new", &created, nullptr,
                                      orvant::QueryParams{{"skipTrash", "true"}}));

  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0].body, "null");
  EXPECT_EQ(service.sent[1].method, "DELETE");
  EXPECT_EQ(service.sent[1].body, R"({"id":"new","name":"","minutes":0,"tags":null})");
  EXPECT_EQ(service.sent[1].params, (orvant::QueryParams{{"skipTrash", "true"}}));
}

TEST(Exchange, LeavesTheRecordAsItWasWhenTheResponseIsNullOrMissing) {
  // A null response, a missing one, a bare null as the whole answer and a null under a key in
  // other letter case must all succeed without touching the record.
  for (std::string answer : {R"({"response":null})", R"({"status":"OK"})", "null", R"({"RESPONSE":null})"}) {
    SCOPED_TRACE(answer);
    RecordingOrvanter service({answer});
    Widget widget = sampleWidget();
    ASSERT_TRUE(orvant::crudWithPayload(service, "PUT", "/api/v2/widget/w1", &widget, &widget));
    // Comparing the encoded texts compares the records without needing an equality operator on
    // Widget.
    EXPECT_EQ(*json::encode(widget), *json::encode(sampleWidget()));
  }
}

TEST(Exchange, RefusesAnswersItCannotRead) {
  struct Case {
    std::string answer;
    std::string error;  // its start
    // Without an output record the answer must still parse and be an object, but what "response"
    // holds is not matched against any fields. That is why only the last two cases are readable
    // when dropped.
    bool readableWhenDropped;
  };
  const Case cases[] = {
      {"", "json: parse error at line 1, column 1", false},
      {"<html>busy</html>", "json: parse error", false},
      {R"({"response":{"name":"cut)", "json: parse error", false},
      {R"({"response":{}} trailing)", "json: parse error", false},
      {"[]", "json: expected an object, got array", false},
      {R"({"response":{"name":5}})", R"(json: "name": expected a string, got number)", true},
      {R"({"response":[]})", "json: expected an object, got array", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The answer is scripted twice because each case makes two calls, one that fills the record
    // and one that drops the response.
    RecordingOrvanter service({c.answer, c.answer});
    Widget widget;
    auto filled = orvant::crudWithPayload(service, "GET", "/api/v2/widget/w1", &widget, &widget);
    ASSERT_FALSE(filled);
    EXPECT_TRUE(filled.error().message.starts_with(c.error)) << filled.error().message;
    auto dropped = orvant::crudWithPayload(service, "GET", "/api/v2/widget/w1", &widget, nullptr);
    EXPECT_EQ(static_cast<bool>(dropped), c.readableWhenDropped);
  }
}

TEST(Exchange, SendsNothingWhenTheRecordCannotBeEncoded) {
  RecordingOrvanter service({R"({"response":null})"});
  Widget widget;
  // NaN is not zero, so OmitEmpty does not leave the field out and the encoder has to refuse it.
  widget.Ratio = std::nan("");
  auto sent = orvant::crudWithPayload(service, "POST", "/api/v2/widget", &widget, &widget);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, R"(json: "ratio": cannot write NaN as JSON)");
  // The encoding fails before NewRequest is reached, so nothing is recorded and the scripted
  // answer stays unused.
  EXPECT_TRUE(service.sent.empty());
}

TEST(Exchange, PassesTheClientsErrorOnUnchanged) {
  const std::string notFound = "server returned 404 Not Found\n{\"message\":\"gone\"}\n";
  // The failure comes out of Do, and its text must arrive whole, line breaks included, with
  // nothing put in front.
  RecordingOrvanter service({base::fail(notFound)});
  Widget widget;
  auto sent = orvant::crudWithPayload(service, "GET", "/api/v2/widget/w1", &widget, &widget);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, notFound);
}

// Only an error that carries the service's answer can say "gone"; within one, "404"
// anywhere in the text does.
TEST(Exchange, RecognisesAVanishedObjectByTheServicesAnswer) {
  EXPECT_TRUE(orvant::isNotFound({"server returned 404 Not Found\n\n", 404}));
  // The status is 500, yet "4040" contains "404", which is enough once the error carries a status.
  EXPECT_TRUE(orvant::isNotFound({"server returned 500 Internal Server Error\ncode 4040\n", 500}));
  EXPECT_FALSE(orvant::isNotFound({"server returned 406 Not Acceptable\n\n", 406}));
  // The same digits do not count here, because the error has no status beside its text.
  EXPECT_FALSE(orvant::isNotFound({"error finding it. code 4040"}));
  EXPECT_FALSE(orvant::isNotFound({"server returned 404 Not Found\n\n"}));
  EXPECT_FALSE(orvant::isNotFound({""}));
}

TEST(Exchange, PutsAnIdentifierIntoOnePathSegment) {
  struct Case {
    std::string id;
    std::string segment;
  };
  // Encoding goes byte by byte: the two bytes C3 A9 of one accented letter become %C3%A9. The
  // string starting with a zero byte needs its explicit length of 3, or it would be built as
  // empty.
  const Case cases[] = {
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"two words", "two%20words"},
      {"AZaz09-._~!$&'()*+,;=:@", "AZaz09-._~!$&'()*+,;=:@"},
      {"\"<>[]{}|\\^`", "%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("\0\n\x7F", 3), "%00%0A%7F"},
      {"", ""},
      // Whole dot segments would be resolved away and leave the object's path.
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a..", "a.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(orvant::pathSegment(c.id), c.segment);
  }
  // The encoded slash keeps "../x?y" in a single segment, so its dots are not a whole segment and
  // can stay as they are.
  EXPECT_EQ(orvant::objectPath("/api/v2/alert", "../x?y"), "/api/v2/alert/..%2Fx%3Fy");
  EXPECT_EQ(orvant::objectPath("/api/v2/alert", ""), "/api/v2/alert/");
}

}  // namespace
