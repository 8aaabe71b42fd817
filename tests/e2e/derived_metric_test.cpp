/*
 * Checks what the provider sends for a derived metric, byte for byte, and which state it returns.
 * A create posts the record and reads it back. An update reads the record first, because its PUT
 * has to return bookkeeping that the state does not hold, and then reads again. The service's full
 * record and the smaller state expected from it are kept side by side, and tests vary them by
 * patching.
 */
#include <gtest/gtest.h>

#include "provider_session.hpp"

namespace e2e {
namespace {

constexpr const char* kType = "orvant_derived_metric";
constexpr const char* kPath = "/api/v2/derivedmetric";
constexpr const char* kMetricPath = "/api/v2/derivedmetric/m1";

const json kConfig = {{"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}};

// The metric as the service keeps it, bookkeeping included.
json stored(const json& changes = json::object()) {
  json metric = {{"id", "m1"},
                 {"name", "cpu"},
                 {"query", "ts(cpu)"},
                 {"minutes", 5},
                 {"tags", {{"customerTags", nullptr}}},
                 {"status", {"ACTIVE"}},
                 {"metricsUsed", {"cpu.load"}},
                 {"createUserId", "someone"},
                 {"createdEpochMillis", 1700000000000}};
  // A merge patch goes into nested objects, so changing tags.customerTags leaves the rest alone; a
  // null in changes removes the member instead of setting it to null.
  metric.merge_patch(changes);
  return metric;
}

// The service's null customerTags becomes an empty list, and additionalInformation, which its
// record lacks, becomes an empty string.
const json kState = {
    {"id", "m1"},           {"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}, {"additional_information", ""},
    {"tags", json::array()}};

TEST(DerivedMetric, CreateSendsTheRecordThenReadsItBack) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kMetricPath, ok(stored()));

  json applied = session.create(kType, kConfig);
  EXPECT_EQ(errors(applied), std::vector<std::string>{});
  EXPECT_EQ(applied["new_state"], kState);

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, R"x({"name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":null}})x");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].path, kMetricPath);
  // The read carries a body too, with the identifier and an empty set of tags.
  EXPECT_EQ(sent[1].body, R"({"id":"m1","tags":{"customerTags":null}})");
}

TEST(DerivedMetric, CreateWithTagsAndInformationSendsBoth) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kMetricPath,
                          ok(stored({{"tags", {{"customerTags", {"a", "b"}}}}, {"additionalInformation", "why"}})));
  json config = kConfig;
  // Configured as b, a and expected as a, b both in the body and in the state.
  config["tags"] = {"b", "a"};
  config["additional_information"] = "why";

  json applied = session.create(kType, config);
  EXPECT_EQ(errors(applied), std::vector<std::string>{});
  EXPECT_EQ(
      session.requests()[0].body,
      R"x({"name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":["a","b"]},"additionalInformation":"why"})x");
  EXPECT_EQ(applied["new_state"]["tags"], json({"a", "b"}));
  EXPECT_EQ(applied["new_state"]["additional_information"], "why");
}

TEST(DerivedMetric, CreateWithoutMinutesSendsNothing) {
  ProviderSession session;
  // A zero counts as not specified. The plan still accepts it, as create expects, so the refusal
  // comes from the apply, before any request.
  json zeroMinutes = kConfig;
  zeroMinutes["minutes"] = 0;
  json refused = session.create(kType, zeroMinutes);
  EXPECT_EQ(errors(refused),
            std::vector<std::string>{"error creating Derived Metric cpu. name, query, and minutes must be "
                                     "specified to create a derived metric"});
  // Nothing was created, so no state may be left behind for the host to track.
  EXPECT_TRUE(refused["new_state"].is_null());
  EXPECT_TRUE(session.requests().empty());
}

TEST(DerivedMetric, UpdatePassesTheServiceBookkeepingBack) {
  ProviderSession session;
  // This first answer supplies status, metricsUsed and the other bookkeeping for the PUT. It also
  // still has the old information, which the configuration no longer sets and which therefore must
  // be missing from the body sent.
  session.service.enqueue("GET", kMetricPath, ok(stored({{"additionalInformation", "old"}})));
  session.service.enqueue("PUT", kMetricPath, ok(stored({{"name", "cpu2"}})));
  session.service.enqueue("GET", kMetricPath, ok(stored({{"name", "cpu2"}})));
  json prior = kState;
  prior["additional_information"] = "old";
  json config = kConfig;
  config["name"] = "cpu2";

  json applied = session.update(kType, prior, config);
  EXPECT_EQ(errors(applied), std::vector<std::string>{});
  EXPECT_EQ(applied["new_state"]["name"], "cpu2");
  EXPECT_EQ(applied["new_state"]["additional_information"], "");

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].method, "PUT");
  EXPECT_EQ(
      sent[1].body,
      R"x({"id":"m1","name":"cpu2","query":"ts(cpu)","minutes":5,"tags":{"customerTags":null},)x"
      R"x("status":["ACTIVE"],"createUserId":"someone","metricsUsed":["cpu.load"],"createdEpochMillis":1700000000000})x");
}

}  // namespace
}  // namespace e2e
