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
  auto refused = nowhere.Alerts().Get(alert);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr(std::to_string(refusing.port()) + "/api/v2/alert/a404"));
  EXPECT_FALSE(orvant::isNotFound(refused.error()));
  EXPECT_FALSE(orvant::isAnswerWith(refused.error(), "404"));

  service.enqueue({200, "OK", R"({"response":{"id":"a404","minutes":"404"}})"});
  auto undecodable = client.Alerts().Get(alert);
  ASSERT_FALSE(undecodable);
  EXPECT_FALSE(orvant::isNotFound(undecodable.error())) << undecodable.error().message;

  service.enqueue({404, "Not Found", R"({"message":"no alert a404"})"});
  auto gone = client.Alerts().Get(alert);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(orvant::isNotFound(gone.error())) << gone.error().message;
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
