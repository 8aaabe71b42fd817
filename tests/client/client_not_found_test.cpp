#include <gmock/gmock.h>

#include "client/common.hpp"
#include "client_fixture.hpp"

namespace client_test {
namespace {

using ::testing::HasSubstr;

// Only an answer of the service can say that an object is gone. A refused connection on a
// port holding "404", for an identifier holding "404", carries "404" twice in its text and
// must still fail as an outage, or a refresh would drop the object from state.
TEST_F(ClientTest, OnlyAnAnswerOfTheServiceSaysAnObjectIsGone) {
  RefusingPort refusing("404");
  auto nowhere = newClient({.Address = "127.0.0.1:" + std::to_string(refusing.port()), .Token = kToken});
  orvant::Alert alert{.ID = "a404"};
  auto refused = orvant::Alerts(nowhere).Get(alert);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr(std::to_string(refusing.port()) + "/api/v2/alert/a404"));
  EXPECT_FALSE(orvant::isNotFound(refused.error()));
  EXPECT_FALSE(orvant::isAnswerWith(refused.error(), "404"));

  service.enqueue({200, "OK", R"({"response":{"id":"a404","minutes":"404"}})"});
  auto undecodable = orvant::Alerts(client).Get(alert);
  ASSERT_FALSE(undecodable);
  EXPECT_FALSE(orvant::isNotFound(undecodable.error())) << undecodable.error().message;

  service.enqueue({404, "Not Found", R"({"message":"no alert a404"})"});
  auto gone = orvant::Alerts(client).Get(alert);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(orvant::isNotFound(gone.error())) << gone.error().message;
}

// A read that finds the object but whose answer holds no record, or a record without its
// identifier, fails: kept as it was, the record would stand for an empty object, and an empty
// identifier tells the host that the object is gone.
TEST_F(ClientTest, AReadWhoseAnswerCarriesNoRecordOrNoIdentifierFails) {
  struct Case {
    const char* answer;
    const char* error;
    bool ofDashboards;  // whose identifier is a text kept by a null
  };
  const Case cases[] = {
      {R"({"response":null})", "the service's answer carries no %s", true},
      {R"({"status":{"result":"OK"}})", "the service's answer carries no %s", true},
      {R"({"response":{"id":null,"name":"n"}})", "the service's answer carries no id", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    orvant::Target target{.ID = "t1"};
    service.enqueue({200, "OK", c.answer});
    auto readTarget = orvant::Targets(client).Get(target);
    ASSERT_FALSE(readTarget);
    EXPECT_EQ(readTarget.error().message, base::format(c.error, "notificant"));
    EXPECT_FALSE(orvant::isNotFound(readTarget.error()));

    if (!c.ofDashboards) continue;
    orvant::Dashboard dashboard{.ID = "d1"};
    service.enqueue({200, "OK", c.answer});
    auto readDashboard = orvant::Dashboards(client).Get(dashboard);
    ASSERT_FALSE(readDashboard);
    EXPECT_EQ(readDashboard.error().message, base::format(c.error, "dashboard"));
  }
}

// The general form, as a resource that reads another status as "gone" would use it.
TEST_F(ClientTest, AnAnswerIsRecognisedByItsStatusText) {
  for (int attempt = 0; attempt <= 10; ++attempt) service.enqueue({406, "Not Acceptable", ""});
  auto throttled = call("GET", "/api/v2/role/r1");
  ASSERT_FALSE(throttled);
  EXPECT_TRUE(orvant::isAnswerWith(throttled.error(), "406"));
  EXPECT_FALSE(orvant::isNotFound(throttled.error()));
  EXPECT_FALSE(orvant::isAnswerWith(orvant::Error{"GET \"https://127.0.0.1:406/api/v2/role/r1\": refused"}, "406"));
}

}  // namespace
}  // namespace client_test
