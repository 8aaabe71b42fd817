/*
 * Checks how events are written and read, and which requests the event service sends to create,
 * find and change them. Severity, type and details are fields of their own but travel inside the
 * annotations member, so the JSON tests follow them in both directions. The service tests record
 * requests through a RecordingOrvanter, and the one for creation also passes fixedNow as the
 * clock, which makes the stamped times exact.
 */
#include "client/event.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::Event;
using orvant::Events;

constexpr const char* kEmpty = R"({"response":null})";

std::string encoded(const Event& event) {
  auto text = json::encode(event);
  return text ? *text : "error: " + text.error().message;
}

// 2026-12-20 17:00:00.789 UTC, so that dropping the milliseconds shows.
std::chrono::system_clock::time_point fixedNow() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1797786000789));
}

TEST(EventJson, AnnotationsComeFirstWithExactlyTheThreeTexts) {
  // Details and Type are left unset and still appear as empty texts. Tags are written as null when
  // unset, while an unset ID or EndTime leaves no member.
  Event event{.Name = "deploy", .StartTime = 5, .Severity = "info"};
  EXPECT_EQ(encoded(event),
            R"({"annotations":{"severity":"info","details":"","type":""},"name":"deploy","startTime":5,)"
            R"("tags":null,"isEphemeral":false})");

  // An empty but present identifier is written, and Instantaneous goes out under the name
  // isEphemeral.
  event.ID = "";
  event.EndTime = 6;
  event.Tags = std::vector<std::string>{"web"};
  event.Instantaneous = true;
  EXPECT_EQ(encoded(event),
            R"({"annotations":{"severity":"info","details":"","type":""},"name":"deploy","id":"","startTime":5,)"
            R"("endTime":6,"tags":["web"],"isEphemeral":true})");
}

TEST(EventJson, AnnotationsAreReadWholeAndOnlyTheThreeAreWrittenBack) {
  // All three fields start with "old", so a field that the reader failed to replace would stand
  // out.
  Event event{.Severity = "old", .Type = "old", .Details = "old"};
  ASSERT_TRUE(json::decode(
      R"({"annotations":{"type":"deploy","severity":"warn","owner":"ops","details":"v2"},"name":"d","id":"e1"})",
      event));
  EXPECT_EQ(event.Severity, "warn");
  EXPECT_EQ(event.Type, "deploy");
  EXPECT_EQ(event.Details, "v2");
  // The map keeps each annotation that was read, "owner" included. The encoder takes only the
  // three fields, so "owner" is lost when the event is written back.
  EXPECT_EQ(event.Annotations, (std::map<std::string, std::string>{
                                   {"details", "v2"}, {"owner", "ops"}, {"severity", "warn"}, {"type", "deploy"}}));
  EXPECT_EQ(encoded(event), R"({"annotations":{"severity":"warn","details":"v2","type":"deploy"},"name":"d","id":"e1",)"
                            R"("startTime":0,"tags":null,"isEphemeral":false})");

  // A missing member is the empty text; an answer without annotations has none at all.
  ASSERT_TRUE(json::decode(R"({"annotations":{"severity":"info"}})", event));
  EXPECT_EQ(event.Type, "");
  EXPECT_EQ(event.Details, "");
  ASSERT_TRUE(json::decode(R"({"name":"d"})", event));
  EXPECT_EQ(event.Annotations, std::nullopt);
  EXPECT_EQ(event.Severity, "");

  auto wrong = json::decode(R"({"annotations":{"severity":1}})", event);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("\"annotations"), std::string::npos) << wrong.error().message;
}

TEST(Events, CreateStampsTheCurrentWholeSecondAndMakesInstantsOneMillisecondLong) {
  struct Case {
    Event event;
    std::string startAndEnd;  // as sent
  };
  // The clock reads 1797786000789, which is cut to the whole second 1797786000000. An instant ends
  // one millisecond later, even if the caller set EndTime to 9. Without Instantaneous and EndTime
  // no end is sent, so "tags" follows the start directly. A start that was given is kept as it is:
  // 42 stays 42, and the instant made from it ends at 43.
  const Case cases[] = {
      {{.Name = "e", .Instantaneous = true}, R"("startTime":1797786000000,"endTime":1797786000001)"},
      {{.Name = "e", .EndTime = 9, .Instantaneous = true}, R"("startTime":1797786000000,"endTime":1797786000001)"},
      {{.Name = "e"}, R"("startTime":1797786000000,"tags")"},
      {{.Name = "e", .StartTime = 42, .EndTime = 50}, R"("startTime":42,"endTime":50,)"},
      {{.Name = "e", .StartTime = 42, .Instantaneous = true}, R"("startTime":42,"endTime":43,)"},
  };
  for (const auto& c : cases) {
    RecordingOrvanter service({R"({"response":{"id":"e1"}})"});
    Events events(service, fixedNow);
    // Create writes the answer into its argument, so it works on a copy of the constant case.
    Event event = c.event;
    ASSERT_TRUE(events.Create(event));
    EXPECT_EQ(event.ID, "e1");
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].method, "POST");
    EXPECT_EQ(service.sent[0].path, "/api/v2/event");
    EXPECT_NE(service.sent[0].body->find(c.startAndEnd), std::string::npos) << *service.sent[0].body;
  }
}

TEST(Events, FindReadsOnePageOfAtMostAHundredInTheGivenTimeRange) {
  // The answer says that more items exist, but only one answer is scripted. If Find went on to a
  // second page, it would fail with "no answer scripted".
  RecordingOrvanter service({R"({"response":{"items":[{"name":"a","id":"e1"}],"moreItems":true}})"});
  Events events(service);
  auto found = events.Find({{.Key = "name", .Value = "a", .MatchingMethod = "EXACT"}},
                           orvant::TimeRange{.StartTime = 1, .EndTime = 2});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().ID, "e1");
  ASSERT_EQ(service.sent.size(), 1u);  // no second page
  EXPECT_EQ(service.sent[0].path, "/api/v2/search/event");
  // Both ends of the range limit when an event starts: EndTime 2 is sent as the latest start time,
  // not as a limit on the event's end.
  EXPECT_EQ(service.sent[0].body,
            R"({"query":[{"key":"name","value":"a","matchingMethod":"EXACT"}],"limit":100,"offset":0,)"
            R"("timeRange":{"earliestStartTimeEpochMillis":1,"latestStartTimeEpochMillis":2}})");
}

TEST(Events, FindByIDSearchesExactlyAndNamesAnUnknownIdentifier) {
  RecordingOrvanter service({R"({"response":{"items":[{"name":"a","id":"e1"}],"moreItems":false}})",
                             R"({"response":{"items":[],"moreItems":false}})"});
  Events events(service);
  auto found = events.FindByID("e1");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->Name, "a");
  // Without a time range the timeRange member is left out altogether, not sent as null.
  EXPECT_EQ(service.sent[0].body,
            R"({"query":[{"key":"id","value":"e1","matchingMethod":"EXACT"}],"limit":100,"offset":0})");

  // The search itself succeeds with no items; FindByID turns that empty page into an error that
  // names the identifier.
  auto missing = events.FindByID("e9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no event found with ID e9");
}

TEST(Events, ChangesRefuseOnlyAnAbsentIdentifierAndUseTheirPaths) {
  using Operation = orvant::Status (*)(const Events&, Event&);
  // Lambdas without captures convert to the plain function pointer Operation, so one loop can run
  // the three changes. Each is paired with the method and path expected for the identifier "e/1".
  const std::pair<Operation, std::pair<std::string, std::string>> operations[] = {
      {[](const Events& e, Event& event) { return e.Update(event); }, {"PUT", "/api/v2/event/e%2F1"}},
      {[](const Events& e, Event& event) { return e.Close(event); }, {"POST", "/api/v2/event/e%2F1/close"}},
      {[](const Events& e, Event& event) { return e.Delete(event); }, {"DELETE", "/api/v2/event/e%2F1"}},
  };
  for (const auto& [operation, request] : operations) {
    SCOPED_TRACE(request.first);
    // The first answer serves the change of "e/1" and the second the empty identifier. The absent
    // identifier is tried first and uses up no answer, because it is refused before a request is
    // built.
    RecordingOrvanter service({kEmpty, base::fail("server returned 404 Not Found\n\n")});
    Events events(service);
    Event absent;
    EXPECT_EQ(operation(events, absent).error().message, "event id field not set");
    EXPECT_TRUE(service.sent.empty());

    Event event{.ID = "e/1"};
    ASSERT_TRUE(operation(events, event));
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].method, request.first);
    EXPECT_EQ(service.sent[0].path, request.second);
    EXPECT_EQ(service.sent[0].params, std::nullopt);
    // A deletion leaves the identifier absent, not empty, so a second change with the same record
    // would be refused. Update and Close keep it.
    EXPECT_EQ(event.ID, request.first == "DELETE" ? std::nullopt : std::optional<std::string>("e/1"));

    Event empty{.ID = ""};  // sent as it is, and the service refuses it
    EXPECT_FALSE(operation(events, empty));
    EXPECT_TRUE(service.sent[1].path.starts_with("/api/v2/event/")) << service.sent[1].path;
  }
}

}  // namespace
