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
  metric.merge_patch(changes);
  return metric;
}

const json kState = {{"id", "m1"},
                     {"name", "cpu"},
                     {"query", "ts(cpu)"},
                     {"minutes", 5},
                     {"additional_information", ""},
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
  EXPECT_EQ(sent[1].body, R"({"id":"m1","tags":{"customerTags":null}})");
}

TEST(DerivedMetric, CreateWithTagsAndInformationSendsBoth) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.enqueue("GET", kMetricPath,
                          ok(stored({{"tags", {{"customerTags", {"a", "b"}}}}, {"additionalInformation", "why"}})));
  json config = kConfig;
  config["tags"] = {"b", "a"};
  config["additional_information"] = "why";

  json applied = session.create(kType, config);
  EXPECT_EQ(errors(applied), std::vector<std::string>{});
  EXPECT_EQ(session.requests()[0].body,
            R"x({"name":"cpu","query":"ts(cpu)","minutes":5,"tags":{"customerTags":["a","b"]},"additionalInformation":"why"})x");
  EXPECT_EQ(applied["new_state"]["tags"], json({"a", "b"}));
  EXPECT_EQ(applied["new_state"]["additional_information"], "why");
}

TEST(DerivedMetric, CreateFailuresNameTheMetricAndRecordNothing) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, failure(400, "Bad Request"));
  session.service.enqueue("POST", kPath, ok({{"name", "cpu"}}));

  json refused = session.create(kType, kConfig);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("error creating Derived Metric cpu. server returned 400 Bad Request\n"))
      << errors(refused)[0];
  EXPECT_TRUE(refused["new_state"].is_null());

  json withoutId = session.create(kType, kConfig);
  EXPECT_EQ(errors(withoutId),
            std::vector<std::string>{"error creating Derived Metric cpu. the service's answer carries no id"});
  EXPECT_TRUE(withoutId["new_state"].is_null());

  json zeroMinutes = kConfig;
  zeroMinutes["minutes"] = 0;
  EXPECT_EQ(errors(session.create(kType, zeroMinutes)),
            std::vector<std::string>{"error creating Derived Metric cpu. name, query, and minutes must be "
                                     "specified to create a derived metric"});
  EXPECT_EQ(session.requests().size(), 2u);
}

TEST(DerivedMetric, ReadOfAVanishedMetricClearsItAndOtherFailuresAreReported) {
  ProviderSession session;
  session.service.enqueue("GET", kMetricPath, failure(404, "Not Found"));
  session.service.enqueue("GET", kMetricPath, failure(500, "Internal Server Error"));

  json gone = session.read(kType, kState);
  EXPECT_EQ(errors(gone), std::vector<std::string>{});
  EXPECT_TRUE(gone["new_state"].is_null());

  json failed = session.read(kType, kState);
  ASSERT_EQ(errors(failed).size(), 1u);
  EXPECT_TRUE(errors(failed)[0].starts_with("unable to find Orvant Derived Metric m1. server returned 500 "))
      << errors(failed)[0];
  EXPECT_EQ(failed["new_state"], kState);
}

TEST(DerivedMetric, UpdatePassesTheServiceBookkeepingBack) {
  ProviderSession session;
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
  EXPECT_EQ(sent[1].body,
            R"x({"id":"m1","name":"cpu2","query":"ts(cpu)","minutes":5,"tags":{"customerTags":null},)x"
            R"x("status":["ACTIVE"],"createUserId":"someone","metricsUsed":["cpu.load"],"createdEpochMillis":1700000000000})x");
}

TEST(DerivedMetric, UpdateForgetsOnlyAMetricTheServiceNoLongerKnows) {
  ProviderSession session;
  session.service.enqueue("GET", kMetricPath, failure(404, "Not Found"));
  session.service.enqueue("GET", kMetricPath, failure(500, "Internal Server Error"));
  session.service.enqueue("GET", kMetricPath, ok(stored()));
  session.service.enqueue("PUT", kMetricPath, failure(409, "Conflict"));
  json config = kConfig;
  config["name"] = "cpu2";

  json gone = session.update(kType, kState, config);
  EXPECT_EQ(errors(gone), std::vector<std::string>{});
  EXPECT_TRUE(gone["new_state"].is_null());

  json failedFetch = session.update(kType, kState, config);
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with("unable to update Orvant Derived Metric m1, server returned 500 "))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"]["id"], "m1");

  json refused = session.update(kType, kState, config);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("unable to update Orvant Derived Metric m1, server returned 409 Conflict"));

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].method, "PUT");  // only after the fetch that succeeded
}

TEST(DerivedMetric, DeleteSkipsTheTrashAndSucceedsWhenTheMetricIsGone) {
  ProviderSession session;
  session.service.enqueue("GET", kMetricPath, ok(stored()));
  session.service.enqueue("DELETE", kMetricPath, ok(stored()));
  session.service.enqueue("GET", kMetricPath, failure(404, "Not Found"));

  json deleted = session.destroy(kType, kState);
  EXPECT_EQ(errors(deleted), std::vector<std::string>{});
  EXPECT_TRUE(deleted["new_state"].is_null());
  json again = session.destroy(kType, kState);
  EXPECT_EQ(errors(again), std::vector<std::string>{});
  EXPECT_TRUE(again["new_state"].is_null());

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].method, "DELETE");
  EXPECT_EQ(sent[1].query, "skipTrash=true");
  EXPECT_EQ(sent[2].method, "GET");
}

TEST(DerivedMetric, DeleteFailuresKeepTheMetric) {
  ProviderSession session;
  session.service.enqueue("GET", kMetricPath, failure(500, "Internal Server Error"));
  session.service.enqueue("GET", kMetricPath, ok(stored()));
  session.service.enqueue("DELETE", kMetricPath, failure(403, "Forbidden"));

  json failedFetch = session.destroy(kType, kState);
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with("unable to find Orvant Derived Metric m1. server returned 500 "));
  EXPECT_EQ(failedFetch["new_state"], kState);

  json refused = session.destroy(kType, kState);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("error trying to delete Orvant Derived Metric m1. server returned 403 "));
  EXPECT_EQ(refused["new_state"], kState);
}

TEST(DerivedMetric, ImportFillsAllFiveAttributes) {
  ProviderSession session;
  session.service.enqueue("GET", kMetricPath,
                          ok(stored({{"tags", {{"customerTags", {"t"}}}}, {"additionalInformation", "info"}})));
  json imported = session.importState(kType, "m1");
  EXPECT_EQ(errors(imported), std::vector<std::string>{});
  EXPECT_EQ(imported["state"], json({{"id", "m1"},
                                     {"name", "cpu"},
                                     {"query", "ts(cpu)"},
                                     {"minutes", 5},
                                     {"additional_information", "info"},
                                     {"tags", {"t"}}}));

  session.service.enqueue("GET", "/api/v2/derivedmetric/nope", failure(404, "Not Found"));
  auto missing = errors(session.importState(kType, "nope"));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("nope"), std::string::npos) << missing[0];
}

TEST(DerivedMetric, AWholeLifeThroughTheHost) {
  ProviderSession session;
  session.service.enqueue("POST", kPath, ok(stored()));
  session.service.setDefaultAnswer(ok(stored()));

  json created = session.create(kType, kConfig);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json refreshed = session.read(kType, created["new_state"]);
  ASSERT_EQ(refreshed["new_state"], created["new_state"]);

  json again = session.plan(kType, refreshed["new_state"], kConfig);
  EXPECT_EQ(again["planned_state"], refreshed["new_state"]);
  EXPECT_EQ(again["requires_replace"], json::array());

  json config = kConfig;
  config["minutes"] = 10;
  session.service.setDefaultAnswer(ok(stored({{"minutes", 10}})));
  json updated = session.update(kType, refreshed["new_state"], config);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"]["minutes"], 10);

  json imported = session.importState(kType, "m1");
  EXPECT_EQ(imported["state"], updated["new_state"]);

  json destroyed = session.destroy(kType, imported["state"]);
  EXPECT_EQ(errors(destroyed), std::vector<std::string>{});
  EXPECT_TRUE(destroyed["new_state"].is_null());
}

}  // namespace
}  // namespace e2e
