/*
 * Checks the JSON text of derived metrics, exact down to member order, and that the service
 * refuses an incomplete metric before it builds a request.
 */
#include "client/derivedmetric.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::DerivedMetric;
using orvant::DerivedMetrics;

constexpr const char* kEmpty = R"({"response":null})";

TEST(DerivedMetricJson, NewMetricCarriesTheTagsWrapperAndOmitsEmptyFields) {
  DerivedMetric metric{.Name = "cpu", .Query = "ts(cpu)", .Minutes = 5};
  // The tags wrapper is written although no tag was set, and the unset list inside it is null, not
  // [].
  EXPECT_EQ(json::encode(metric).value(),
            R"x({"name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":null}})x");

  // An identifier that is present but empty is written as "", whereas the absent one above left no
  // id member.
  metric.ID = "";
  metric.Tags.CustomerTags = std::vector<std::string>{"a", "b"};
  metric.AdditionalInformation = "info";
  EXPECT_EQ(json::encode(metric).value(),
            R"x({"id":"","name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":["a","b"]},)x"
            R"("additionalInformation":"info"})");
}

TEST(DerivedMetricJson, BookkeepingTravelsBackUnchanged) {
  const std::string answer =
      R"({"id":"m1","name":"cpu","query":"q","minutes":5,"tags":{"customerTags":["t"]},"status":["ACTIVE"],)"
      R"("inTrash":true,"queryFailing":true,"lastFailedTime":7,"lastErrorMessage":"e","additionalInformation":"i",)"
      R"("hostsUsed":["h"],"updateUserId":"u","createUserId":"c","lastProcessedMillis":8,"processRateMinutes":9,)"
      R"("pointsScannedAtLastQuery":10,"includeObsoleteMetrics":true,"lastQueryTime":11,"metricsUsed":["m"],)"
      R"("queryQBEnabled":true,"updatedEpochMillis":12,"createdEpochMillis":13,"deleted":true})";
  // The answer holds no zero, false or empty value, so a member dropped in either direction would
  // change the text.
  DerivedMetric metric;
  ASSERT_TRUE(json::decode(answer, metric));
  EXPECT_EQ(json::encode(metric).value(), answer);
}

// Identifiers and paths: object_service_test.cpp.
TEST(DerivedMetrics, RefuseIncompleteCreatesWithoutSending) {
  // With an empty script, a request that slipped through would be recorded and would fail with "no
  // answer scripted", so both checks below would notice it.
  RecordingOrvanter service({});
  DerivedMetrics metrics(service);
  // Each record leaves out one of the required fields. The last shows that minutes left at their
  // default count as missing.
  for (DerivedMetric metric : {DerivedMetric{.Query = "q", .Minutes = 1}, DerivedMetric{.Name = "n", .Minutes = 1},
                               DerivedMetric{.Name = "n", .Query = "q"}}) {
    EXPECT_EQ(metrics.Create(metric).error().message,
              "name, query, and minutes must be specified to create a derived metric");
  }
  EXPECT_TRUE(service.sent.empty());
}

}  // namespace
