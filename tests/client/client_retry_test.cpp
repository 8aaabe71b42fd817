#include <chrono>
#include <set>

#include "client_fixture.hpp"

namespace client_test {
namespace {

using std::chrono::milliseconds;
using test_support::Answer;

// A body longer than an error shows: its first 8192 bytes would end inside the "é".
const std::string kLongStart = std::string(8191, 'a') + "\xC3\xA9";
// Long enough that the cut in the error text is certain: 8193 bytes of start plus 4 MiB. With 8191
// bytes shown, the message reports 4194306 bytes as not shown.
const std::string kLongBody = kLongStart + std::string(4 * 1024 * 1024, 'b');

// One of `body` and `error` is set in each row; the test reads `error` without a check when `body`
// is empty.
struct StatusCase {
  const char* name;
  Answer answer;
  std::optional<std::string> body;   // the result on success
  std::optional<std::string> error;  // the error text otherwise

  // GoogleTest calls this to describe a row, so a failure shows the name and not a body of several
  // megabytes.
  friend void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }
};

class StatusTest : public ClientTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, AnswerBecomesBodyOrErrorWithoutRetry) {
  const StatusCase& row = GetParam();
  service.enqueue(row.answer);
  auto result = call("GET", "/api/v2/alert/1");
  if (row.body) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, *row.body);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, *row.error);
    // The status is kept apart from the text, so that callers can tell an answer of the service
    // from a failed connection without searching the message.
    EXPECT_EQ(result.error().answerStatus, row.answer.status);
  }
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(sleeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(
        StatusCase{"Ok", {200, "OK", R"({"response":{}})"}, R"({"response":{}})", {}},
        StatusCase{"NoContent", {204, "No Content", ""}, "", {}},
        StatusCase{"ResetContent", {205, "Reset Content", ""}, {}, "server returned 205 Reset Content\n\n"},
        StatusCase{
            "NotFound", {404, "Not Found", "no such alert"}, {}, "server returned 404 Not Found\nno such alert\n"},
        StatusCase{"OwnReasonPhrase", {404, "Gone Fishing", "x"}, {}, "server returned 404 Gone Fishing\nx\n"},
        StatusCase{"ServerError",
                   {500, "Internal Server Error", "boom"},
                   {},
                   "server returned 500 Internal Server Error\nboom\n"},
        StatusCase{"TooManyRequests", {429, "Too Many Requests", ""}, {}, "server returned 429 Too Many Requests\n\n"},
        StatusCase{"RedirectNotFollowed",
                   {302, "Found", "", {{"Location", "/api/v2/elsewhere"}}},
                   {},
                   "server returned 302 Found\n\n"},
        StatusCase{"BodyAtTheBoundShownWhole",
                   {500, "Internal Server Error", std::string(8192, 'x')},
                   {},
                   "server returned 500 Internal Server Error\n" + std::string(8192, 'x') + "\n"},
        StatusCase{"LongBodyCutWithoutSplittingACharacter",
                   {500, "Internal Server Error", kLongBody},
                   {},
                   "server returned 500 Internal Server Error\n" + std::string(8191, 'a') + "\n... (" +
                       std::to_string(kLongBody.size() - 8191) + " more bytes not shown)\n"},
        StatusCase{"BodyBreaksOff",
                   {404, "Not Found", "0123456789", {}, milliseconds(0), true},
                   {},
                   "server returned 404 Not Found\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, SuccessWhoseBodyBreaksOffIsAnError) {
  service.enqueue({200, "OK", R"({"response":{"id":"1"}})", {}, milliseconds(0), true});
  auto result = call("GET", "/api/v2/alert/1");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("GET \"https://" + service.address() + "/api/v2/alert/1\": "))
      << result.error().message;
  EXPECT_FALSE(result.error().answerStatus);
}

TEST_F(ClientTest, ThrottledTwiceThenSucceedsResendingTheSameRequest) {
  service.enqueue({406, "Not Acceptable", "slow down"});
  service.enqueue({406, "Not Acceptable", "slow down"});
  service.enqueue({200, "OK", R"({"done":true})"});
  auto result = call("POST", "/api/v2/alert", R"({"name":"cpu"})", orvant::QueryParams{{"skipTrash", "true"}});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, R"({"done":true})");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& again : requests) {
    EXPECT_EQ(again.method, "POST");
    EXPECT_EQ(again.target, "/api/v2/alert?skipTrash=true");
    EXPECT_EQ(again.headers, requests[0].headers);
    EXPECT_EQ(again.body, R"({"name":"cpu"})");
  }
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_GE(sleeps[0], milliseconds(550));
  EXPECT_LE(sleeps[0], milliseconds(599));
  EXPECT_GE(sleeps[1], milliseconds(1050));
  EXPECT_LE(sleeps[1], milliseconds(1099));
}

TEST_F(ClientTest, ThrottledThroughoutGivesUpAfterTenRetriesWithTheLastAnswer) {
  // Twelve answers are queued but eleven are used: the first attempt and ten retries. The number
  // in each body shows which answer the error reports, here the eleventh.
  for (int attempt = 1; attempt <= 12; ++attempt) {
    service.enqueue({406, "Not Acceptable", "throttled " + std::to_string(attempt)});
  }
  auto result = call("GET", "/api/v2/dashboard");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "server returned 406 Not Acceptable\nthrottled 11\n");
  EXPECT_EQ(result.error().answerStatus, 406);
  EXPECT_EQ(service.requests().size(), 11u);
  EXPECT_EQ(sleeps.size(), 10u);
  // The tenth pause would start at 10 * 500 + 50 = 5050 ms, so the bound of 5000 ms applies and no
  // random part is left.
  EXPECT_EQ(sleeps.back(), milliseconds(5000));
}

TEST_F(ClientTest, BoundOfOneSleepAppliesToEachRetry) {
  client.MaxRetryDurationInMS = 1000;
  service.setDefaultAnswer({406, "Not Acceptable", ""});
  ASSERT_FALSE(call("GET", "/api/v2/alert"));
  ASSERT_EQ(sleeps.size(), 10u);
  EXPECT_GE(sleeps[0], milliseconds(550));
  EXPECT_LE(sleeps[0], milliseconds(599));
  for (std::size_t retry = 1; retry < sleeps.size(); ++retry) EXPECT_EQ(sleeps[retry], milliseconds(1000)) << retry;
}

TEST_F(ClientTest, SleepBeforeEachRetryLiesInItsBand) {
  constexpr int kDraws = 300;
  for (int retry = 1; retry <= 9; ++retry) {
    // Lower end of the band; retry 9, for example, gives 4550 to 4599 ms, still below the bound of
    // 5000.
    milliseconds low(retry * 500 + 50);
    // Collects the distinct values, since a constant pause inside the band would pass the range
    // checks alone.
    std::set<milliseconds::rep> seen;
    for (int draw = 0; draw < kDraws; ++draw) {
      milliseconds sleep = client.getSleepTime(retry);
      ASSERT_GE(sleep, low) << "retry " << retry;
      ASSERT_LE(sleep, low + milliseconds(49)) << "retry " << retry;
      seen.insert(sleep.count());
    }
    // 300 uniform draws from 50 values leave out more than a few only by a fault.
    EXPECT_GT(seen.size(), 40u) << "retry " << retry;
  }
  for (int draw = 0; draw < kDraws; ++draw) ASSERT_EQ(client.getSleepTime(10), milliseconds(5000));
}

}  // namespace
}  // namespace client_test
