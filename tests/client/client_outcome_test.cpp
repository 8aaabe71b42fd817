// Whether a failed call may have taken effect in the service: a create whose answer is lost
// may have made its object, one that was refused or never sent did not.
#include <gmock/gmock.h>

#include "client/derivedmetric.hpp"
#include "client_fixture.hpp"
#include "support/test_certificate.hpp"

namespace client_test {
namespace {

using namespace std::chrono_literals;

struct OutcomeCase {
  const char* name;
  test_support::Answer answer;
  bool mayHaveTakenEffect;

  friend void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }
};

const OutcomeCase kOutcomes[] = {
    {"ClosedWithAnEmptyReply", {.hangUpUnanswered = true}, true},
    {"SuccessCutShort", {.body = R"({"response":{"id":"m-1"}})", .breakOffBody = true}, true},
    {"SilentUntilTheBound", {.delay = 2s}, true},
    {"SuccessThatIsNoEnvelope", {.body = "<html>"}, true},
    {"Refused", {.status = 400, .reason = "Bad Request", .body = R"({"message":"no"})"}, false},
    {"ServerError", {.status = 500, .reason = "Internal Server Error"}, false},
    {"ErrorCutShort", {.status = 500, .reason = "Internal Server Error", .body = "boom", .breakOffBody = true}, false},
};

class OutcomeTest : public ClientTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, ACreateThatFailsSaysWhetherItMayHaveMadeItsObject) {
  const OutcomeCase& row = GetParam();
  auto bounded = orvant::NewClient(serviceConfig(), {.silence = 500ms}).value();
  bounded.Sleep = client.Sleep;
  service.enqueue(row.answer);
  orvant::DerivedMetric metric{.Name = "m", .Query = "ts(m)", .Minutes = 5};
  auto created = orvant::DerivedMetrics(bounded).Create(metric);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().mayHaveTakenEffect, row.mayHaveTakenEffect) << created.error().message;
  EXPECT_EQ(service.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, OutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing reached the service: a refused connection, or a handshake that failed.
TEST_F(ClientTest, ACallThatNeverWentOutHasNotTakenEffect) {
  RefusingPort refusing;
  auto nowhere = newClient({.Address = "127.0.0.1:" + std::to_string(refusing.port()), .Token = kToken});
  auto refused = call(nowhere, "POST", "/api/v2/derivedmetric", "{}");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().mayHaveTakenEffect) << refused.error().message;

  test_support::TestCertificate other;
  ScopedEnvironment trustOther("SSL_CERT_FILE", other.file());
  auto untrusting = newClient(serviceConfig());
  auto unverified = call(untrusting, "POST", "/api/v2/derivedmetric", "{}");
  ASSERT_FALSE(unverified);
  EXPECT_FALSE(unverified.error().mayHaveTakenEffect) << unverified.error().message;
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace client_test
