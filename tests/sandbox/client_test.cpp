// The project's own client against the sandbox: what one sends, the other must take.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "client/alert.hpp"
#include "client/client.hpp"
#include "client/common.hpp"
#include "client/derivedmetric.hpp"
#include "client/search.hpp"
#include "https_client.hpp"
#include "sandbox/answer.hpp"
#include "sandbox/server.hpp"
#include "temp_folder.hpp"

namespace sandbox {
namespace {

using sandbox_test::TempFolder;

// Runs a real sandbox server for each test and reaches it over TLS with the project's client. The
// client is pointed at the server's certificate through SSL_CERT_FILE, which belongs to the whole
// process and so has to be put back afterwards.
class ThroughTheClient : public ::testing::Test {
 protected:
  // Declared before the server so that it is destroyed after it: the server's state directory lies
  // inside.
  TempFolder folder;
  std::unique_ptr<Server> server;
  // Empty when the variable was not set at all, in which case TearDown removes it instead of
  // restoring a value.
  std::optional<std::string> savedCertFile;

  void TearDown() override {
    if (savedCertFile) {
      ::setenv("SSL_CERT_FILE", savedCertFile->c_str(), 1);
    } else {
      ::unsetenv("SSL_CERT_FILE");
    }
  }

  // Call it once per test. A second call would destroy the server the first client talks to, and
  // would save that server's certificate path as the value to restore.
  orvant::Client clientOf(FaultRates faults = {}, std::string token = std::string(sandbox_test::testToken),
                          std::optional<std::filesystem::path> dataFile = std::nullopt) {
    Options options;
    options.token = sandbox_test::testToken;
    options.dataDir = folder / "state";
    options.dataFile = std::move(dataFile);
    options.faults = faults;
    options.seed = 1;
    server = std::make_unique<Server>(options);
    auto started = server->start();
    EXPECT_TRUE(started) << started.error().message;
    // The value is copied before setenv overwrites it, because the pointer from getenv need not
    // stay valid after that.
    if (const char* current = std::getenv("SSL_CERT_FILE")) savedCertFile = current;
    ::setenv("SSL_CERT_FILE", server->certificatePath().c_str(), 1);
    // The client comes last: it needs the address of the started server, and the certificate
    // variable should be in place before it connects.
    auto client = orvant::NewClient(orvant::Config{server->address(), std::move(token), "", false});
    EXPECT_TRUE(client) << client.error().message;
    return std::move(*client);
  }

  // The object as the service holds it, read past the client's records.
  static Json rawObject(const orvant::Client& client, std::string_view basePath, std::string_view id) {
    // Going through the client's own send reuses its address and token, while parsing the answer
    // here shows the stored form before any record converts it. A failed request is recorded and
    // gives a null value.
    auto body = orvant::send(client, "GET", orvant::objectPath(basePath, id), std::nullopt, "null");
    EXPECT_TRUE(body) << body.error().message;
    return body ? Json::parse(*body)["response"] : Json();
  }
};

orvant::DerivedMetric metricNamed(std::string name) {
  orvant::DerivedMetric metric;
  metric.Name = std::move(name);
  metric.Query = "ts(cpu.load)";
  metric.Minutes = 5;
  metric.Tags.CustomerTags = std::vector<std::string>{"team"};
  return metric;
}

// Matches the whole name, so the tests can expect an exact number of results.
std::vector<orvant::SearchCondition> named(std::string name) { return {{"name", std::move(name), "EXACT"}}; }

TEST_F(ThroughTheClient, DerivedMetricsLiveTheirWholeLife) {
  orvant::Client client = clientOf();
  orvant::DerivedMetrics metrics(client);

  orvant::DerivedMetric metric = metricNamed("load");
  ASSERT_TRUE(metrics.Create(metric));
  ASSERT_TRUE(metric.ID);
  EXPECT_FALSE(metric.ID->empty());
  EXPECT_GT(metric.CreatedEpochMillis, 0);
  EXPECT_FALSE(metric.CreateUserId.empty());

  // A new record with nothing but the ID, so whatever it holds after Get came from the service and
  // not from the record used to create it.
  orvant::DerivedMetric read;
  read.ID = metric.ID;
  ASSERT_TRUE(metrics.Get(read));
  EXPECT_EQ(read.Name, "load");
  EXPECT_EQ(read.Tags.CustomerTags, std::vector<std::string>{"team"});

  read.Name = "load renamed";
  read.Tags.CustomerTags.reset();
  ASSERT_TRUE(metrics.Update(read));
  EXPECT_EQ(read.Name, "load renamed");
  EXPECT_FALSE(read.Tags.CustomerTags) << "the tags went back as null and come back so";
  EXPECT_EQ(read.CreatedEpochMillis, metric.CreatedEpochMillis);

  auto found = metrics.Find(named("load renamed"));
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].ID, metric.ID);

  // With false the metric goes to the trash: the ordinary search no longer finds it, but a search
  // for deleted objects and a Get by ID still do.
  orvant::DerivedMetric trashed = read;
  ASSERT_TRUE(metrics.Delete(trashed, false));
  EXPECT_EQ(metrics.Find(named("load renamed")).value().size(), 0u);
  orvant::SearchParams params;
  auto deleted = orvant::NewSearch(client, "derivedmetric", params);
  deleted.Deleted = true;
  auto page = deleted.Execute();
  ASSERT_TRUE(page) << page.error().message;
  // The items are kept as unparsed JSON text, so looking for the ID as a substring is enough.
  EXPECT_NE(page->Response.Items.text.find(*metric.ID), std::string::npos);
  orvant::DerivedMetric inTrash;
  inTrash.ID = metric.ID;
  ASSERT_TRUE(metrics.Get(inTrash));
  EXPECT_TRUE(inTrash.InTrash);
  EXPECT_TRUE(inTrash.Deleted);

  ASSERT_TRUE(metrics.Delete(inTrash, false)) << "a second delete removes it from the trash";
  orvant::DerivedMetric gone;
  gone.ID = metric.ID;
  auto missing = metrics.Get(gone);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(orvant::isNotFound(missing.error())) << missing.error().message;
  EXPECT_TRUE(missing.error().message.starts_with("server returned 404 Not Found\n")) << missing.error().message;
}

TEST_F(ThroughTheClient, SearchPagesFollowTheOffsets) {
  orvant::Client client = clientOf();
  orvant::DerivedMetrics metrics(client);
  for (std::string name : {"m1", "m2", "m3", "m4", "m5"}) {
    orvant::DerivedMetric metric = metricNamed(name);
    ASSERT_TRUE(metrics.Create(metric));
  }
  orvant::SearchParams params;
  params.Limit = 2;
  // The loop below moves on by changing params after the search was made. The search therefore has
  // to see the caller's params and not a copy, and params must outlive it.
  auto search = orvant::NewSearch(client, "derivedmetric", params);
  struct Expected {
    std::int64_t offset;
    std::vector<std::string> names;
    bool moreItems;
    std::int64_t nextOffset;
  };
  // Five metrics in pages of two give offsets 0, 2 and 4 with two, two and one names. The last
  // page reports the next offset as 0, so a caller has to stop on MoreItems: following the 0 would
  // begin again at the first page.
  for (const Expected& expected :
       {Expected{0, {"m1", "m2"}, true, 2}, Expected{2, {"m3", "m4"}, true, 4}, Expected{4, {"m5"}, false, 0}}) {
    // Confirms that the offset returned by the previous page is the one this row expects to start
    // from.
    ASSERT_EQ(params.Offset, expected.offset);
    auto page = search.Execute();
    ASSERT_TRUE(page) << page.error().message;
    std::vector<std::string> names;
    for (const Json& item : Json::parse(page->Response.Items.text)) names.push_back(item["name"]);
    EXPECT_EQ(names, expected.names);
    EXPECT_EQ(page->Response.MoreItems, expected.moreItems);
    EXPECT_EQ(page->NextOffset, expected.nextOffset);
    params.Offset = page->NextOffset;
  }
  // An empty list of conditions matches every metric.
  EXPECT_EQ(metrics.Find({}).value().size(), 5u);
}

// The client sends a body with every GET, and keeps its connection between requests.
TEST_F(ThroughTheClient, OneConnectionCarriesEveryRequest) {
  orvant::Client client = clientOf();
  orvant::DerivedMetrics metrics(client);
  for (int i = 0; i < 20; ++i) {
    orvant::DerivedMetric metric = metricNamed("m" + std::to_string(i));
    ASSERT_TRUE(metrics.Create(metric));
    orvant::DerivedMetric read;
    read.ID = metric.ID;
    ASSERT_TRUE(metrics.Get(read));
    ASSERT_TRUE(metrics.Update(read));
  }
  // Each round makes three requests, so 60 travel over the one connection. Closing it after any
  // answer would make the client connect again and raise this count.
  EXPECT_EQ(server->acceptedConnections(), 1u);
}

TEST_F(ThroughTheClient, AlertsKeepTheirTagsAndAccessLists) {
  orvant::Client client = clientOf();
  orvant::Alerts alerts(client);

  orvant::Alert alert;
  alert.Name = "cpu";
  alert.AlertType = "THRESHOLD";
  alert.Conditions = std::map<std::string, std::string>{{"severe", "ts(cpu) > 90"}, {"warn", "ts(cpu) > 70"}};
  alert.Minutes = 5;
  alert.Tags = std::vector<std::string>{"a", "b"};
  ASSERT_TRUE(alerts.Create(alert));
  ASSERT_TRUE(alert.ID);
  EXPECT_EQ(alert.Status, std::vector<std::string>{"CHECKING"});
  // The record holds a plain list of tags, while the service stores an object with customerTags.
  // Reading through the client would convert it back and hide a wrong stored form.
  Json stored = rawObject(client, "/api/v2/alert", *alert.ID);
  EXPECT_EQ(stored["tags"], (Json{{"customerTags", {"a", "b"}}}));

  // SetACL is given only the ID, so the lists are checked on a newly fetched record and not on the
  // local alert.
  auto set = alerts.SetACL(*alert.ID, {"viewer"}, {"editor"});
  ASSERT_TRUE(set) << set.error().message;
  orvant::Alert read;
  read.ID = alert.ID;
  ASSERT_TRUE(alerts.Get(read));
  EXPECT_EQ(read.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read.Conditions, alert.Conditions);
  EXPECT_EQ(read.ACL.CanView, std::vector<std::string>{"viewer"});
  EXPECT_EQ(read.ACL.CanModify, std::vector<std::string>{"editor"});

  // An update sends the fetched access lists back, so they survive it.
  read.Tags.reset();
  read.Minutes = 10;
  ASSERT_TRUE(alerts.Update(read));
  EXPECT_FALSE(read.Tags);
  EXPECT_EQ(read.Minutes, 10);
  EXPECT_EQ(read.ACL.CanView, std::vector<std::string>{"viewer"});

  auto missing = alerts.SetACL("no-such-alert", {"viewer"}, {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(orvant::isNotFound(missing.error())) << missing.error().message;

  // With true the alert skips the trash, so the Get that follows finds nothing, unlike the metric
  // deleted with false above.
  ASSERT_TRUE(alerts.Delete(read, true));
  orvant::Alert gone;
  gone.ID = alert.ID;
  auto afterDelete = alerts.Get(gone);
  ASSERT_FALSE(afterDelete);
  EXPECT_TRUE(orvant::isNotFound(afterDelete.error()));
}

TEST_F(ThroughTheClient, TheClientRetriesThrottlingUntilItGivesUp) {
  // A rate of 1 throttles every request, so no retry can succeed.
  orvant::Client client = clientOf(FaultRates{1, 0});
  int sleeps = 0;
  // Counts the waits and returns at once, which spares the test the real delays.
  client.Sleep = [&](std::chrono::milliseconds) { ++sleeps; };
  orvant::DerivedMetric metric = metricNamed("never");
  auto created = orvant::DerivedMetrics(client).Create(metric);
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().message.starts_with("server returned 406 Not Acceptable\n")) << created.error().message;
  // The client waits ten times, then gives up and hands the last 406 to the caller.
  EXPECT_EQ(sleeps, 10);
}

TEST_F(ThroughTheClient, AThrottledShareIsRetriedThrough) {
  orvant::Client client = clientOf(FaultRates{0.5, 0});
  int sleeps = 0;
  client.Sleep = [&](std::chrono::milliseconds) { ++sleeps; };
  orvant::DerivedMetrics metrics(client);
  for (int i = 0; i < 5; ++i) {
    orvant::DerivedMetric metric = metricNamed("m" + std::to_string(i));
    ASSERT_TRUE(metrics.Create(metric)) << i;
  }
  EXPECT_GT(sleeps, 0) << "with half the requests throttled, some were retried";
  // Five creates leave exactly five metrics, so a throttled request must be refused before it
  // stores anything. Otherwise its retry would add a duplicate.
  EXPECT_EQ(metrics.Find({}).value().size(), 5u);
}

TEST_F(ThroughTheClient, AWrongTokenIsAnError) {
  // The server still expects the test token; only the client is given another one.
  orvant::Client client = clientOf({}, "not-the-token");
  orvant::DerivedMetric metric = metricNamed("refused");
  auto created = orvant::DerivedMetrics(client).Create(metric);
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().message.starts_with("server returned 401 Unauthorized\n")) << created.error().message;
}

TEST_F(ThroughTheClient, ConcurrentChangesAllLand) {
  std::filesystem::path dataFile = folder / "objects.json";
  orvant::Client client = clientOf({}, std::string(sandbox_test::testToken), dataFile);
  constexpr int threads = 6, each = 10;
  // Sized before the threads start, so each thread appends to its own element and no lock is
  // needed.
  std::vector<std::vector<std::string>> ids(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds because every thread is joined before those variables go
    // out of scope.
    workers.emplace_back([&, t] {
      orvant::DerivedMetrics metrics(client);
      for (int i = 0; i < each; ++i) {
        orvant::DerivedMetric metric = metricNamed("parallel");
        // All metrics share one name, so only their IDs tell them apart. An ID is kept only if
        // both the create and the update succeeded, so any failure leaves fewer than 6 * 10 = 60.
        if (metrics.Create(metric) && metrics.Update(metric)) ids[t].push_back(*metric.ID);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  // The set drops repeats, so an ID handed out twice would also bring the count below 60.
  std::set<std::string> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), std::size_t(threads * each));
  EXPECT_EQ(orvant::DerivedMetrics(client).Find(named("parallel")).value().size(), std::size_t(threads * each));
  // The server is still running at this point, so the file has to be complete once the requests
  // are answered and not only after a shutdown.
  std::ifstream saved(dataFile);
  EXPECT_EQ(Json::parse(saved)["objects"]["derivedmetric"].size(), std::size_t(threads * each));
}

}  // namespace
}  // namespace sandbox
