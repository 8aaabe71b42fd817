/*
 * Covers what the client prints in debug mode: the text of a sleep, the dump of a request with its
 * credentials masked, and the notices for retries. Two tests capture standard output around a real
 * call to the fake service; the others call the formatting functions directly.
 */
#include <gmock/gmock.h>

#include "client/debug_output.hpp"
#include "client_fixture.hpp"

namespace client_test {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(SleepFormat, MillisecondsBelowOneSecondThenSecondsWithoutTrailingZeros) {
  struct Row {
    milliseconds sleep;
    const char* text;
  };
  // The rows sit on both sides of the switch at 1000 ms. Zeros are dropped only at the end, so
  // 1050 ms gives 1.05s and 4001 ms keeps its inner zeros as 4.001s.
  for (const Row& row :
       {Row{milliseconds(0), "0ms"}, Row{milliseconds(550), "550ms"}, Row{milliseconds(999), "999ms"},
        Row{milliseconds(1000), "1s"}, Row{milliseconds(1050), "1.05s"}, Row{milliseconds(1099), "1.099s"},
        Row{milliseconds(1500), "1.5s"}, Row{milliseconds(4001), "4.001s"}, Row{milliseconds(5000), "5s"}}) {
    EXPECT_EQ(orvant::formatSleep(row.sleep), row.text) << row.sleep.count();
  }
}

TEST_F(ClientTest, DebugPrintsOneMaskedDumpThenTheRetryNoticesOnOneLine) {
  client.Debug(true);
  service.enqueue({406, "Not Acceptable", ""});
  service.enqueue({406, "Not Acceptable", ""});
  service.enqueue({200, "OK", "{}"});
  ::testing::internal::CaptureStdout();
  auto result = call("POST", "/api/v2/alert", R"({"name":"cpu"})", orvant::QueryParams{{"skipTrash", "true"}});
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result) << result.error().message;

  std::string dump =
      "POST /api/v2/alert?skipTrash=true HTTP/1.1\r\n"
      "Host: " +
      service.address() +
      "\r\n"
      "Authorization: Bearer ********\r\n"
      "Accept: application/json\r\n"
      "Content-Type: application/json\r\n"
      "Content-Length: 14\r\n"
      "\r\n"
      R"({"name":"cpu"})"
      "\n";
  ASSERT_TRUE(printed.starts_with(dump)) << printed;
  // The pattern must match all that follows the dump, so a second dump or a line break between the
  // notices would fail. The sleeps vary within 550 to 599 ms and 1.05 to 1.099 s; the last digit
  // is optional because 1050 ms prints as 1.05s.
  EXPECT_THAT(printed.substr(dump.size()),
              MatchesRegex(R"(\[DEBUG\] retry '1' of '10', sleep sleepiing for 5[5-9][0-9]ms)"
                           R"(\[DEBUG\] retry '2' of '10', sleep sleepiing for 1\.0[5-9][0-9]?s)"));
  EXPECT_THAT(printed, Not(HasSubstr(kToken)));
}

TEST_F(ClientTest, NothingIsPrintedWithoutDebug) {
  // The 406 forces a retry, so there is a notice as well as a dump to hold back.
  service.enqueue({406, "Not Acceptable", ""});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(call("GET", "/api/v2/alert"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(RequestDump, BodilessRequestAndUnparsableUrl) {
  // The header name is matched whatever its case, and a value without Bearer is masked whole. The
  // fragment is dropped, the port stays in Host, and without a body nothing follows the blank
  // line.
  orvant::Request bare{"GET",
                       "https://example.invalid:8443/api/v2/alert?a=1#part",
                       {{"authorization", "Token abc"}, {"Accept", "application/json"}},
                       std::nullopt};
  EXPECT_EQ(orvant::dumpRequest(bare).value(),
            "GET /api/v2/alert?a=1 HTTP/1.1\r\nHost: example.invalid:8443\r\n"
            "authorization: ********\r\nAccept: application/json\r\n\r\n");
  orvant::Request broken{"GET", "https://bad host/", {}, std::nullopt};
  EXPECT_FALSE(orvant::dumpRequest(broken));
}

}  // namespace
}  // namespace client_test
