/*
 * Checks chart queries at three points: the request a query sends, how its answer is decoded or
 * refused, and the plain text an answer is rendered to. Most tests script the service's answers
 * through RecordingOrvanter, run a query made by NewQuery and then read what the fake recorded in
 * `sent`. The window tests script no answers and look at the caller's QueryParams instead, because
 * the query's setters write their results there. The last test goes through the fixture's client,
 * so that the encoded query string can be compared.
 */
#include "client/query.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client_fixture.hpp"
#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::chart::QueryParams;
using orvant::chart::QueryResponse;

// An answer that decodes without error, for tests that look only at the request.
constexpr const char* kNoSeries = R"j({"timeseries":[]})j";

// The two QueryParams are different types: the chart one has a named field for each setting, the
// orvant one holds the key and value texts that are sent. The test compares `sent` for equality,
// so a parameter too many fails a case just as a missing one does.
struct ParameterCase {
  const char* name;
  QueryParams params;
  orvant::QueryParams sent;
};

TEST(ChartQuery, SendsTheSetTextsAndEveryFlagAsParametersOfAGetWithoutBody) {
  const ParameterCase cases[] = {
      {"nothing set: the five flags alone",
       {},
       {{"autoEvents", "false"},
        {"i", "false"},
        {"includeObsoleteMetrics", "false"},
        {"listmode", "false"},
        {"strict", "false"}}},
      {"a query and its start",
       {.QueryString = "ts(cpu.load)", .StartTime = "1700000000"},
       {{"autoEvents", "false"},
        {"i", "false"},
        {"includeObsoleteMetrics", "false"},
        {"listmode", "false"},
        {"q", "ts(cpu.load)"},
        {"s", "1700000000"},
        {"strict", "false"}}},
      {"everything set",
       {.Name = "n",
        .QueryString = "q1",
        .StartTime = "1",
        .EndTime = "2",
        .Granularity = "m",
        .MaxPoints = "50",
        .SeriesOutsideTimeWindow = true,
        .AutoEvents = true,
        .SummarizationStrategy = "MEAN",
        .ListMode = true,
        .StrictMode = true,
        .IncludeObsoleteMetrics = true},
       {{"autoEvents", "true"},
        {"e", "2"},
        {"g", "m"},
        {"i", "true"},
        {"includeObsoleteMetrics", "true"},
        {"listmode", "true"},
        {"n", "n"},
        {"p", "50"},
        {"q", "q1"},
        {"s", "1"},
        {"strict", "true"},
        {"summarization", "MEAN"}}},
  };
  // Copied, because the elements are const and a query needs params it can write to.
  for (auto test : cases) {
    SCOPED_TRACE(test.name);
    RecordingOrvanter service({kNoSeries});
    ASSERT_TRUE(orvant::chart::NewQuery(service, test.params).Execute());
    // ASSERT leaves the test at once, so sent[0] below is not read from an empty list.
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].method, "GET");
    EXPECT_EQ(service.sent[0].path, "/api/v2/chart/api");
    EXPECT_EQ(service.sent[0].params, test.sent);
    EXPECT_EQ(service.sent[0].body, std::nullopt);
  }
}

TEST(ChartQuery, DecodesTheWholeAnswerAndKeepsItAsRawResponse) {
  // The answer has a "response" member that no expectation below reads; it must not make decoding
  // fail. The points hold both 1.5 and a whole 2, and both are read as values of the same kind.
  const std::string answer =
      R"j({"name":"cpu","query":"ts(cpu)","timeseries":[{"label":"cpu","host":"h1","tags":{"env":"prod"},)j"
      R"j("data":[[1700000000,1.5],[1700000060,2]]}],"stats":{"keys":3,"points":2},"granularity":60,)j"
      R"j("hostsUsed":["h1"],"warnings":"w","errorType":"t","errorMessage":"m","response":{"ignored":1}})j";
  RecordingOrvanter service({answer});
  QueryParams params{.QueryString = "ts(cpu)"};
  auto response = orvant::chart::NewQuery(service, params).Execute();
  ASSERT_TRUE(response) << response.error().message;
  // The raw text is the answer unchanged, with the members that have no field of their own.
  EXPECT_EQ(response->RawResponse, answer);
  EXPECT_EQ(response->Name, "cpu");
  EXPECT_EQ(response->Query, "ts(cpu)");
  ASSERT_EQ(response->TimeSeries.size(), 1u);
  EXPECT_EQ(response->TimeSeries[0].Label, "cpu");
  EXPECT_EQ(response->TimeSeries[0].Host, "h1");
  EXPECT_EQ(response->TimeSeries[0].Tags, (std::map<std::string, std::string>{{"env", "prod"}}));
  EXPECT_EQ(response->TimeSeries[0].DataPoints,
            (std::vector<orvant::chart::DataPoint>{{1700000000, 1.5}, {1700000060, 2}}));
  EXPECT_EQ(response->Stats, (std::map<std::string, std::int64_t>{{"keys", 3}, {"points", 2}}));
  EXPECT_EQ(response->Granularity, 60);
  EXPECT_EQ(response->Hosts, std::vector<std::string>{"h1"});
  EXPECT_EQ(response->Warnings, "w");
  EXPECT_EQ(response->ErrType, "t");
  EXPECT_EQ(response->ErrMessage, "m");
}

TEST(ChartQuery, FailsOnAnAnswerItCannotDecodeAndOnTheClientsError) {
  struct Case {
    orvant::Result<std::string> answer;
    std::string error;  // the start of the message
  };
  // Decoding errors start with "json: " and name the member where one is at fault. An empty answer
  // is such an error, not a chart without series, and a granularity of 1.5 is refused because the
  // field takes whole numbers. The last case is the service's own error, which must come through
  // without the prefix.
  const Case cases[] = {
      {"not json", "json: "},
      {"", "json: "},
      {R"j({"timeseries":{"label":"not a list"}})j", "json: \"timeseries\""},
      {R"j({"granularity":1.5})j", "json: \"granularity\""},
      {base::fail("server returned 401 Unauthorized\n{}\n"), "server returned 401 Unauthorized\n{}\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.answer ? *test.answer : test.answer.error().message);
    RecordingOrvanter service({test.answer});
    QueryParams params{.QueryString = "q"};
    auto response = orvant::chart::NewQuery(service, params).Execute();
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().message.starts_with(test.error)) << response.error().message;
  }
}

// The start is computed from the end, so SetEndTime has to come first. Without an end,
// SetStartTime returns an error and leaves StartTime empty. With the end at 1700000000, a window
// of 3600 seconds gives 1699996400.
TEST(ChartQuery, SetsItsWindowFromTheEndTime) {
  RecordingOrvanter service({});
  QueryParams params;
  auto query = orvant::chart::NewQuery(service, params);
  EXPECT_EQ(query.SetStartTime(3600).error().message, "ensure end-time is configured");
  EXPECT_EQ(params.StartTime, "");

  // The 999 milliseconds are dropped, not rounded up to the next second.
  query.SetEndTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'999)));
  EXPECT_EQ(params.EndTime, "1700000000");
  ASSERT_TRUE(query.SetStartTime(3600));
  EXPECT_EQ(params.StartTime, "1699996400");

  // Before the epoch the whole seconds are still the second the time lies in.
  query.SetEndTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500)));
  // -1500 ms is -1.5 s, which rounds down to -2; cutting towards zero would give -1.
  EXPECT_EQ(params.EndTime, "-2");
  EXPECT_TRUE(service.sent.empty());
}

TEST(ChartQuery, RefusesAStartFromAnEndTimeThatIsNoWholeNumber) {
  // The whole text must be a number, so a leading space, a trailing letter and a fraction are all
  // refused. Twenty nines do not fit in 64 bits. The last end does parse, being one above the
  // smallest 64-bit value, but taking 3600 from it would overflow, so it gets a message of its
  // own.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "parsing end-time \"abc\": invalid syntax"},
      {"12x", "parsing end-time \"12x\": invalid syntax"},
      {"1.5", "parsing end-time \"1.5\": invalid syntax"},
      {" 12", "parsing end-time \" 12\": invalid syntax"},
      {"99999999999999999999", "parsing end-time \"99999999999999999999\": value out of range"},
      {"-9223372036854775807", "end-time -9223372036854775807 minus 3600 seconds is out of range"},
  };
  for (const auto& [end, message] : cases) {
    QueryParams params{.StartTime = "kept", .EndTime = end};
    RecordingOrvanter service({});
    auto started = orvant::chart::NewQuery(service, params).SetStartTime(3600);
    ASSERT_FALSE(started) << end;
    EXPECT_EQ(started.error().message, message);
    // A refused call leaves the earlier start as it was.
    EXPECT_EQ(params.StartTime, "kept");
  }
}

TEST(ChartQueryText, RendersWarningsLabelsTagsAndPoints) {
  // Warnings come first, then each series: its label, with the host after " : " unless that is
  // empty, its tags in key order, and one line for each point. Times are cut towards zero, so -2.7
  // shows as -2, and values have six decimals, so 1e-7 shows as 0.000000. A null in a point counts
  // as 0.
  const std::pair<const char*, const char*> cases[] = {
      {R"j({"timeseries":[{"label":"cpu","host":"h1","tags":{"env":"prod"},"data":[[1700000000.9,1.5],[-2.7,-0.25]]}]})j",
       "cpu : h1\nenv : prod\n1700000000 1.500000\n-2 -0.250000\n"},
      {R"j({"warnings":"partial","timeseries":[{"label":"a","data":[[1,2]]},{"label":"b","host":"","data":[]}]})j",
       "Warnings : partial\na\n1 2.000000\nb\n"},
      {R"j({"warnings":"only this"})j", "Warnings : only this\n"},
      {R"j({})j", ""},
      {R"j({"timeseries":[{"label":"x","tags":{"b":"2","a":"1"}}]})j", "x\na : 1\nb : 2\n"},
      // Short points have 0 for what is missing; numbers after the second are not shown.
      {R"j({"timeseries":[{"label":"odd","data":[[],[7.99],[3,1e-7,9],[null,4]]}]})j",
       "odd\n0 0.000000\n7 0.000000\n3 0.000000\n0 4.000000\n"},
      // A time beyond the whole numbers is held at their end.
      {R"j({"timeseries":[{"label":"far","data":[[1e300,1],[-1e300,1]]}]})j",
       "far\n9223372036854775807 1.000000\n-9223372036854775808 1.000000\n"},
  };
  for (const auto& [answer, text] : cases) {
    QueryResponse response;
    ASSERT_TRUE(json::decode(answer, response)) << answer;
    EXPECT_EQ(response.String(), text) << answer;
  }
}

class ChartQueryOverHttps : public client_test::ClientTest {};

TEST_F(ChartQueryOverHttps, EncodesTheQueryTextAsOneFormEncodedParameter) {
  service.enqueue({200, "OK", kNoSeries});
  QueryParams params{.QueryString = "ts(\"cpu load\", env=a&b) + 1 #%/?"};
  ASSERT_TRUE(client.NewQuery(params).Execute());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/v2/chart/api");
  // A space is sent as "+", so a plus in the text has to become %2B. The "&" and "=" inside it
  // become %26 and %3D; left as they are, they would split the text into further parameters.
  EXPECT_EQ(requests[0].query,
            "autoEvents=false&i=false&includeObsoleteMetrics=false&listmode=false&"
            "q=ts%28%22cpu+load%22%2C+env%3Da%26b%29+%2B+1+%23%25%2F%3F&strict=false");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);
}

}  // namespace
