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
  EXPECT_EQ(json::encode(metric).value(), R"x({"name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":null}})x");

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
  DerivedMetric metric;
  ASSERT_TRUE(json::decode(answer, metric));
  EXPECT_EQ(json::encode(metric).value(), answer);
}

TEST(DerivedMetrics, RefuseMissingIdentifiersAndIncompleteCreatesWithoutSending) {
  RecordingOrvanter service({});
  DerivedMetrics metrics(service);
  for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    DerivedMetric metric{.ID = id};
    EXPECT_EQ(metrics.Get(metric).error().message, "id must be specified");
    EXPECT_EQ(metrics.Update(metric).error().message, "id must be specified");
    EXPECT_EQ(metrics.Delete(metric, true).error().message, "id must be specified");
  }
  for (DerivedMetric metric : {DerivedMetric{.Query = "q", .Minutes = 1}, DerivedMetric{.Name = "n", .Minutes = 1},
                               DerivedMetric{.Name = "n", .Query = "q"}}) {
    EXPECT_EQ(metrics.Create(metric).error().message,
              "name, query, and minutes must be specified to create a derived metric");
  }
  EXPECT_TRUE(service.sent.empty());
}

TEST(DerivedMetrics, OperationsUseTheirPathsAndDeleteClearsTheIdentifier) {
  RecordingOrvanter service({R"({"response":{"id":"m/1"}})", R"({"response":{"id":"m/1"}})", kEmpty, kEmpty, kEmpty});
  DerivedMetrics metrics(service);
  DerivedMetric metric{.Name = "n", .Query = "q", .Minutes = 1};
  ASSERT_TRUE(metrics.Create(metric));
  EXPECT_EQ(metric.ID, "m/1");
  ASSERT_TRUE(metrics.Get(metric));
  ASSERT_TRUE(metrics.Update(metric));
  ASSERT_TRUE(metrics.Delete(metric, true));
  EXPECT_EQ(metric.ID, "");
  metric.ID = "m/1";
  ASSERT_TRUE(metrics.Delete(metric, false));

  ASSERT_EQ(service.sent.size(), 5u);
  const std::pair<std::string, std::string> expected[] = {
      {"POST", "/api/v2/derivedmetric"},
      {"GET", "/api/v2/derivedmetric/m%2F1"},
      {"PUT", "/api/v2/derivedmetric/m%2F1"},
      {"DELETE", "/api/v2/derivedmetric/m%2F1"},
      {"DELETE", "/api/v2/derivedmetric/m%2F1"},
  };
  for (std::size_t i = 0; i < service.sent.size(); ++i) {
    EXPECT_EQ(service.sent[i].method, expected[i].first);
    EXPECT_EQ(service.sent[i].path, expected[i].second);
  }
  EXPECT_EQ(service.sent[3].params, (orvant::QueryParams{{"skipTrash", "true"}}));
  EXPECT_EQ(service.sent[4].params, (orvant::QueryParams{{"skipTrash", "false"}}));
}

}  // namespace
