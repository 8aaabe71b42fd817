#include <gmock/gmock.h>

#include <thread>

#include "client_fixture.hpp"

namespace client_test {
namespace {

using namespace std::chrono_literals;

// The service ends a connection that waits longer than this for its next request, with
// TLS's close message first, as the sandbox does after 30 s.
constexpr auto kIdle = 150ms;

class IdleCloseTest : public ClientTest {
 protected:
  IdleCloseTest() : ClientTest(kIdle) {}

  // Long enough for the service to have closed the pooled connection, on a busy machine too.
  static void outwaitKeepAlive() { std::this_thread::sleep_for(4 * kIdle); }
};

class IdleCloseMethodTest : public IdleCloseTest, public ::testing::WithParamInterface<const char*> {};

// A pooled connection the service has closed carries nothing: the next call of any kind
// takes a fresh one and is sent once.
TEST_P(IdleCloseMethodTest, CallAfterTheServiceClosedTheIdleConnectionGoesOutOnAFreshOne) {
  const std::string method = GetParam();
  ASSERT_TRUE(call("GET", "/api/v2/alert/1"));
  outwaitKeepAlive();
  service.enqueue({.body = R"({"second":true})"});
  auto result = call(method, "/api/v2/alert", R"({"name":"cpu"})");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, R"({"second":true})");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, method);
  EXPECT_EQ(requests[1].connection, 2);
  EXPECT_EQ(service.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Methods, IdleCloseMethodTest, ::testing::Values("GET", "POST", "PUT", "DELETE"),
                         [](const auto& info) { return std::string(info.param); });

// The back-off of a throttled call outlasts the service's keep-alive: each retry finds its
// connection closed and goes out on a fresh one, and the call ends with the answer.
TEST_F(IdleCloseTest, ThrottledRetriesWhoseBackOffOutlastsTheKeepAliveSucceed) {
  client.MaxRetryDurationInMS = (4 * kIdle).count();
  client.Sleep = [this](std::chrono::milliseconds pause) {
    sleeps.push_back(pause);
    std::this_thread::sleep_for(pause);
  };
  service.enqueue({406, "Not Acceptable"});
  service.enqueue({406, "Not Acceptable"});
  service.enqueue({.body = R"({"done":true})"});
  auto result = call("POST", "/api/v2/derivedmetric", R"({"name":"m.0"})");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, R"({"done":true})");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].body, R"({"name":"m.0"})");
    EXPECT_EQ(requests[i].connection, i + 1);
  }
  EXPECT_EQ(sleeps.size(), 2u);
}

}  // namespace
}  // namespace client_test
