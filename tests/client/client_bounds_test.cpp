#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client_fixture.hpp"

namespace client_test {
namespace {

using namespace std::chrono_literals;

// A port of 127.0.0.1 whose connections the kernel completes but nobody ever takes up, so
// that the TLS handshake never gets an answer.
class DeafPort {
 public:
  DeafPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
  }
  ~DeafPort() { ::close(socket_); }
  DeafPort(const DeafPort&) = delete;
  DeafPort& operator=(const DeafPort&) = delete;

  int port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

struct BoundCase {
  const char* name;
  orvant::TransferBounds bounds;
  test_support::Answer answer;
  const char* failure;  // after "GET \"<url>\": "; null when the call succeeds

  friend void PrintTo(const BoundCase& row, std::ostream* out) { *out << row.name; }
};

class BoundTest : public ClientTest, public ::testing::WithParamInterface<BoundCase> {};

// A bound that is met fails the call as the transport would, whatever the status, and the
// request is not sent again.
TEST_P(BoundTest, TransferIsHeldToItsBounds) {
  const BoundCase& row = GetParam();
  auto bounded = orvant::NewClient(serviceConfig(), row.bounds).value();
  bounded.Sleep = client.Sleep;
  service.enqueue(row.answer);
  auto result = call(bounded, "GET", "/api/v2/alert");
  if (row.failure == nullptr) {
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->size(), row.answer.body.size());
    EXPECT_TRUE(*result == row.answer.body) << "the body differs from the answer's";
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "GET \"https://" + service.address() + "/api/v2/alert\": " + std::string(row.failure));
    EXPECT_FALSE(result.error().answerStatus);
  }
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(sleeps.empty());
}

const std::string kBody = std::string(4096, 'x');
const std::string kMiB = std::string(1 << 20, 'y');

// Bytes that differ with their place, so that a part of the body out of place shows.
std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

// Long enough to be held apart from the first mebibyte and copied back in several steps.
const std::string kLong = patterned((std::size_t{17} << 20) + 12345);
constexpr std::size_t k20MiB = std::size_t{20} << 20;

INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundTest,
    ::testing::Values(
        BoundCase{
            "StallInTheBody", {.silence = 1s}, {.body = kBody, .stallMidBody = 4s}, "no data from the service for 1 s"},
        BoundCase{"ThrottledAnswerThatStallsIsNotRetried",
                  {.silence = 300ms},
                  {.status = 406, .reason = "Not Acceptable", .body = kBody, .stallMidBody = 4s},
                  "no data from the service for 300 ms"},
        BoundCase{
            "NoAnswerAtAll", {.silence = 300ms}, {.body = kBody, .delay = 4s}, "no data from the service for 300 ms"},
        BoundCase{"PauseShorterThanTheBound", {.silence = 2s}, {.body = kBody, .stallMidBody = 300ms}, nullptr},
        // A trickle keeps within the silence bound; only a bound of the whole transfer ends it.
        // Two seconds, so that a connection slowed by a busy machine still gets its request out.
        BoundCase{"AnswerThatOutlastsTheWholeBound",
                  {.whole = 2s},
                  {.body = kBody, .stallMidBody = 5s},
                  "no whole answer from the service within 2 s"},
        BoundCase{"AnswerWithinTheWholeBound", {.whole = 3s}, {.body = kBody, .stallMidBody = 300ms}, nullptr},
        BoundCase{
            "AnswerOverTheSize", {.answerBytes = 1 << 20}, {.body = kMiB + "z"}, "answer larger than 1 MiB, not read"},
        BoundCase{"ErrorAnswerOverTheSize",
                  {.answerBytes = 1000},
                  {.status = 500, .reason = "Internal Server Error", .body = kBody},
                  "answer larger than 1000 bytes, not read"},
        BoundCase{"AnswerOfExactlyTheSize", {.answerBytes = 1 << 20}, {.body = kMiB}, nullptr},
        // Without a declared length only the count of what arrives can hold the bound.
        BoundCase{"ChunkedAnswerOverTheSize",
                  {.answerBytes = 1 << 20},
                  {.body = kMiB + "z", .chunked = true},
                  "answer larger than 1 MiB, not read"},
        BoundCase{"ChunkedAnswerOfExactlyTheSize", {.answerBytes = 1 << 20}, {.body = kMiB, .chunked = true}, nullptr},
        BoundCase{"LongChunkedAnswerComesWhole", {.answerBytes = k20MiB}, {.body = kLong, .chunked = true}, nullptr},
        BoundCase{"LongAnswerOfDeclaredLengthComesWhole", {.answerBytes = k20MiB}, {.body = kLong}, nullptr},
        BoundCase{"LongChunkedAnswerOfExactlyTheSize",
                  {.answerBytes = k20MiB},
                  {.body = patterned(k20MiB), .chunked = true},
                  nullptr},
        BoundCase{"LongChunkedAnswerOverTheSize",
                  {.answerBytes = k20MiB},
                  {.body = patterned(k20MiB + 1), .chunked = true},
                  "answer larger than 20 MiB, not read"}),
    [](const auto& info) { return std::string(info.param.name); });

// The connection of a call cut short still holds the rest of that answer; the next call
// must not read it as its own.
TEST_F(ClientTest, CallAfterACutShortOneGetsItsOwnAnswerOnAFreshConnection) {
  auto bounded = orvant::NewClient(serviceConfig(), {.silence = 300ms}).value();
  service.enqueue({.body = kBody, .stallMidBody = 1s});
  ASSERT_FALSE(call(bounded, "GET", "/api/v2/alert/1"));
  service.enqueue({.body = R"({"second":true})"});
  auto second = call(bounded, "GET", "/api/v2/alert/2");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, R"({"second":true})");
  EXPECT_EQ(service.connections(), 2);
}

// What a long answer cut off at the bound left behind is gone before the next call: the
// next long answer and the next short one come whole.
TEST_F(ClientTest, CallsAfterALongAnswerCutOffAtTheBoundGetTheirOwnAnswersWhole) {
  auto bounded = orvant::NewClient(serviceConfig(), {.answerBytes = k20MiB}).value();
  service.enqueue({.body = patterned(k20MiB + 1), .chunked = true});
  service.enqueue({.body = kLong, .chunked = true});
  service.enqueue({.body = R"({"short":true})", .chunked = true});
  ASSERT_FALSE(call(bounded, "GET", "/api/v2/alert/1"));
  auto second = call(bounded, "GET", "/api/v2/alert/2");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(*second == kLong) << "the body differs from the answer's";
  auto third = call(bounded, "GET", "/api/v2/alert/3");
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ(*third, R"({"short":true})");
}

TEST_F(ClientTest, ConnectionThatNeverCompletesIsBounded) {
  DeafPort deaf;
  std::string address = "127.0.0.1:" + std::to_string(deaf.port());
  auto bounded = orvant::NewClient({.Address = address, .Token = kToken}, {.connect = 300ms}).value();
  auto result = call(bounded, "GET", "/api/v2/alert");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "GET \"https://" + address + "/api/v2/alert\": no connection to the service within 300 ms");
}

}  // namespace
}  // namespace client_test
