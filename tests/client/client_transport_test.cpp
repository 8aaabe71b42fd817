#include <gmock/gmock.h>

#include <thread>

#include "client_fixture.hpp"
#include "support/forward_proxy.hpp"
#include "support/test_certificate.hpp"

namespace client_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Keeps order and repeated names, so comparing the list also catches a header that is added,
// doubled or moved.
std::vector<std::string> headerNames(const test_support::RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  return names;
}

// An empty `contentLength` means that the header must be absent, which differs from a length of
// "0".
struct ArrivalCase {
  const char* name;
  const char* method;
  std::optional<std::string> body;
  std::vector<std::string> headers;  // names, in the order they arrive
  std::optional<std::string> contentLength;

  // Keeps the 2 MiB body of one row out of the test output.
  friend void PrintTo(const ArrivalCase& row, std::ostream* out) { *out << row.name; }
};

// Only the client's own headers arrive: no user agent, no "Expect", no form content type.
void expectArrivedAsGiven(const test_support::RecordedRequest& arrived, const ArrivalCase& row,
                          const std::string& host) {
  SCOPED_TRACE(row.name);
  EXPECT_EQ(arrived.method, row.method);
  EXPECT_EQ(arrived.version, "HTTP/1.1");
  EXPECT_EQ(headerNames(arrived), row.headers);
  EXPECT_EQ(arrived.header("Host"), host);
  EXPECT_EQ(arrived.header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(arrived.header("Accept"), "application/json");
  EXPECT_EQ(arrived.header("Content-Type"), row.body ? std::optional<std::string>("application/json") : std::nullopt);
  EXPECT_EQ(arrived.header("Content-Length"), row.contentLength);
  EXPECT_EQ(arrived.body, row.body.value_or(""));
}

const std::vector<std::string> kBare = {"Host", "Authorization", "Accept"};
const std::vector<std::string> kWithBody = {"Host", "Authorization", "Accept", "Content-Type", "Content-Length"};
// POST and PUT without a body still announce a length of 0, whereas GET and DELETE without one
// send no length at all. No content type is sent in either case.
const std::vector<std::string> kZeroLength = {"Host", "Authorization", "Accept", "Content-Length"};
// At 2 MiB the body is above the size at which libcurl by itself adds "Expect: 100-continue" to an
// HTTP/1.1 request.
const std::string kLargeBody = R"({"text":")" + std::string(2 * 1024 * 1024, 'x') + R"("})";

const std::vector<ArrivalCase> kArrivals = {
    ArrivalCase{"GetWithoutBody", "GET", {}, kBare, {}},
    ArrivalCase{"DeleteWithoutBody", "DELETE", {}, kBare, {}},
    ArrivalCase{"GetWithBody", "GET", R"({"query":[]})", kWithBody, "12"},
    ArrivalCase{"DeleteWithBody", "DELETE", R"(["a","b"])", kWithBody, "9"},
    ArrivalCase{"PutWithBody", "PUT", R"({"id":"7"})", kWithBody, "10"},
    ArrivalCase{"LargePostWithoutExpect", "POST", kLargeBody, kWithBody, std::to_string(kLargeBody.size())},
    ArrivalCase{"PostWithoutBody", "POST", {}, kZeroLength, "0"},
    ArrivalCase{"PutWithoutBody", "PUT", {}, kZeroLength, "0"},
};

class ArrivalTest : public ClientTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalTest, MethodHeadersAndBodyArriveAsGiven) {
  const ArrivalCase& row = GetParam();
  ASSERT_TRUE(call(row.method, "/api/v2/alert/7", row.body));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  expectArrivedAsGiven(requests[0], row, service.address());
}

INSTANTIATE_TEST_SUITE_P(Requests, ArrivalTest, ::testing::ValuesIn(kArrivals),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls one after another take the same request handle, which keeps what the last call
// set up: every kind of call must arrive as given after every other kind, on the same
// path as the call before it or on another.
TEST_F(ClientTest, CallsOfEveryKindInTurnArriveAsGiven) {
  std::vector<ArrivalCase> order = kArrivals;
  order.insert(order.end(), kArrivals.rbegin(), kArrivals.rend());
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < order.size(); ++i) {
    targets.push_back("/api/v2/alert/" + std::to_string(i / 2));
    ASSERT_TRUE(call(order[i].method, targets.back(), order[i].body)) << order[i].name;
  }
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(requests[i].target, targets[i]);
    expectArrivedAsGiven(requests[i], order[i], service.address());
  }
  EXPECT_EQ(service.connections(), 1);
}

struct TargetCase {
  const char* name;
  // Appended to the host and port of the service, to give the configured address a path of its
  // own.
  const char* addressSuffix;
  const char* path;
  // Absent and empty differ: without params the query of the path is sent untouched, while an
  // empty set still has it parsed and written anew.
  std::optional<orvant::QueryParams> params;
  const char* target;  // as it arrives on the request line

  friend void PrintTo(const TargetCase& row, std::ostream* out) { *out << row.name; }
};

class TargetTest : public ClientTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, PathAndQueryArriveResolvedAndEncoded) {
  const TargetCase& row = GetParam();
  auto through = newClient({.Address = service.address() + row.addressSuffix, .Token = kToken});
  ASSERT_TRUE(call(through, "GET", row.path, std::nullopt, row.params));
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, row.target);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, TargetTest,
    ::testing::Values(
        TargetCase{"PlainPath", "", "/api/v2/alert", {}, "/api/v2/alert"},
        TargetCase{"PathPrefixOfAddressDropped", "/prefix/deeper", "/api/v2/alert", {}, "/api/v2/alert"},
        TargetCase{"QueryOfPathKeptWithoutParams", "", "/api/v2/alert?b=2&a=1", {}, "/api/v2/alert?b=2&a=1"},
        TargetCase{"EncodedSegmentKept", "", "/api/v2/alert/a%2Fb%20c", {}, "/api/v2/alert/a%2Fb%20c"},
        TargetCase{"KeysSorted", "", "/api/v2/alert/1", orvant::QueryParams{{"skipTrash", "true"}, {"acl", "x"}},
                   "/api/v2/alert/1?acl=x&skipTrash=true"},
        TargetCase{"ParamReplacesKeyOfPath", "", "/api/v2/alert?offset=5&limit=1&offset=6",
                   orvant::QueryParams{{"offset", "10"}}, "/api/v2/alert?limit=1&offset=10"},
        TargetCase{"ValuesFormEncoded", "", "/api/v2/event", orvant::QueryParams{{"q", "a b&c=d/\xC3\xA9~"}},
                   "/api/v2/event?q=a+b%26c%3Dd%2F%C3%A9~"},
        TargetCase{"EmptyParamsRewriteQuery", "", "/api/v2/alert?b=%41&a", orvant::QueryParams{},
                   "/api/v2/alert?a=&b=A"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad address is refused by NewClient, a bad method or reference by NewRequest; both happen
// before any connection is made.
TEST(ClientSetup, UnusableSettingsAndRequestsAreRefused) {
  auto spaced = orvant::NewClient({.Address = "my host", .Token = "t"});
  ASSERT_FALSE(spaced);
  EXPECT_EQ(spaced.error().message, "parse \"https://my host/api/v2/\": Bad hostname");
  // Ports end at 65535, so this address cannot be parsed.
  EXPECT_FALSE(orvant::NewClient({.Address = "host:99999", .Token = "t"}));

  auto client = orvant::NewClient({.Address = "example.invalid", .Token = "t"});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->BaseURL(), "https://example.invalid/api/v2/");
  // The bracket of the IPv6 host is never closed.
  auto badReference = client->NewRequest("GET", "http://[::1/x", std::nullopt, std::nullopt);
  ASSERT_FALSE(badReference);
  EXPECT_THAT(badReference.error().message, HasSubstr("Bad IPv6"));
  // A space inside the method would break up the request line.
  EXPECT_FALSE(client->NewRequest("GE T", "/api/v2/alert", std::nullopt, std::nullopt));
}

// libcurl alone would send "https:///api/v2/alert" to a host named "api".
TEST(ClientSetup, AddressWithoutHostIsAcceptedButNoRequestIsMade) {
  // The second address has a path but no host. Both give the same message, because the request
  // path replaces the path of the address.
  for (const char* address : {"", "/api"}) {
    auto client = orvant::NewClient({.Address = address, .Token = "t"});
    ASSERT_TRUE(client) << address;
    auto request = client->NewRequest("GET", "/api/v2/alert", std::nullopt, std::nullopt);
    ASSERT_FALSE(request) << address;
    EXPECT_EQ(request.error().message, "GET \"https:///api/v2/alert\": no host in request URL");
  }
}

TEST(ClientSetup, TokenThatWouldBreakTheHeaderIsRefusedWithoutShowingIt) {
  // The line break would end the Authorization header and start another one. NewClient accepts the
  // token; the check comes when NewRequest builds the headers, and its message names the header
  // but not the value.
  auto client = orvant::NewClient({.Address = "example.invalid", .Token = "abc\r\nX-Injected: 1"});
  ASSERT_TRUE(client);
  auto request = client->NewRequest("GET", "/api/v2/alert", std::nullopt, std::nullopt);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().message, "invalid header field value for \"Authorization\"");
}

TEST_F(ClientTest, ConnectionIsReusedAcrossRequestsAndCopies) {
  // Copies share their connections: requests alternate between the two clients, and one connection
  // has to carry all hundred.
  orvant::Client copy = client;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(call(i % 2 == 0 ? client : copy, "GET", "/api/v2/alert/" + std::to_string(i))) << i;
  }
  EXPECT_EQ(service.requests().size(), 100u);
  EXPECT_EQ(service.connections(), 1);
}

TEST_F(ClientTest, ConcurrentRequestsFromSeveralThreadsAllSucceed) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  service.setDefaultAnswer({200, "OK", R"({"ok":true})", {}, std::chrono::milliseconds(1)});
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      orvant::Client mine = client;  // as the provider hands copies to its callbacks
      for (int i = 0; i < kEach; ++i) {
        auto result = call(mine, "PUT", "/api/v2/alert/" + std::to_string(t), R"({"n":)" + std::to_string(i) + "}");
        if (!result || *result != R"({"ok":true})") ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::Each(0));
  EXPECT_EQ(service.requests().size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_LE(service.connections(), kThreads);
}

// Each call in flight holds a request handle with its connection; handed back, they carry
// the calls that follow, so that no later call opens a connection of its own.
TEST_F(ClientTest, ConnectionsOpenedForConcurrentCallsServeLaterOnes) {
  constexpr int kThreads = 4;
  service.setDefaultAnswer({200, "OK", "{}", {}, std::chrono::milliseconds(50)});
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { failures[t] += call("GET", "/api/v2/alert/" + std::to_string(t)) ? 0 : 1; });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_THAT(failures, ::testing::Each(0));
  int opened = service.connections();
  EXPECT_GE(opened, 1);
  EXPECT_LE(opened, kThreads);

  service.setDefaultAnswer({200, "OK", "{}"});
  for (int i = 0; i < 3 * kThreads; ++i) ASSERT_TRUE(call("GET", "/api/v2/alert/" + std::to_string(i))) << i;
  EXPECT_EQ(service.connections(), opened);
}

TEST_F(ClientTest, ProxyAndSkippedVerificationTogether) {
  test_support::ForwardProxy proxy;
  // Takes away the trust the fixture set up, so that the call can succeed only because
  // verification is skipped.
  ScopedEnvironment untrusted("SSL_CERT_FILE", std::nullopt);
  // Names the host of the service, and the configured proxy must be used all the same.
  ScopedEnvironment noProxy("NO_PROXY", "127.0.0.1,localhost");
  auto through = newClient(
      {.Address = service.address(), .Token = kToken, .HttpProxy = proxy.url(), .SkipTLSVerify = true});
  ASSERT_TRUE(call(through, "GET", "/api/v2/alert"));
  // The CONNECT line shows that the proxy was asked for a tunnel. The request itself then reaches
  // the service with a plain path, as on a direct connection.
  EXPECT_THAT(proxy.connectLines(), ElementsAre("CONNECT " + service.address() + " HTTP/1.1"));
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].target, "/api/v2/alert");
}

TEST_F(ClientTest, ProxyThatIsNoUrlMeansDirect) {
  // The value has no scheme, so it is ignored and not reported as an error.
  auto direct = newClient({.Address = service.address(), .Token = kToken, .HttpProxy = "127.0.0.1:1"});
  ASSERT_TRUE(call(direct, "GET", "/api/v2/alert"));
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ClientTest, NoProxyIsTakenFromTheEnvironment) {
  // Held by pointer because a ScopedEnvironment can be neither copied nor moved, which a growing
  // vector would need.
  std::vector<std::unique_ptr<ScopedEnvironment>> dead;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    dead.push_back(std::make_unique<ScopedEnvironment>(name, "http://127.0.0.1:1"));
  }
  // Built after the variables are set; the client of the fixture was made before them.
  auto direct = newClient(serviceConfig());
  auto result = call(direct, "GET", "/api/v2/alert");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(ClientTest, UntrustedCertificateFailsAtOnce) {
  test_support::TestCertificate other;
  // Replaces the trusted certificate with an unrelated one. The value set by the fixture returns
  // when this object goes out of scope.
  ScopedEnvironment trustOther("SSL_CERT_FILE", other.file());
  auto strict = newClient(serviceConfig());
  auto result = call(strict, "GET", "/api/v2/alert");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, HasSubstr("certificate"));
  EXPECT_TRUE(service.requests().empty());
  // The single connection got as far as the handshake and was not tried again, and no request was
  // sent over it.
  EXPECT_EQ(service.connections(), 1);
  EXPECT_TRUE(sleeps.empty());
}

// The parameter is the method, since the rule holds for GET as much as for POST.
class UnansweredTest : public ClientTest, public ::testing::WithParamInterface<const char*> {};

// The service may have taken a request whose connection then closed before any answer;
// sending it again on a fresh connection could make a second object.
TEST_P(UnansweredTest, RequestOnAPooledConnectionThatClosesUnansweredIsNotSentAgain) {
  const std::string method = GetParam();
  ASSERT_TRUE(call("GET", "/api/v2/alert/1"));  // leaves the connection in the pool
  // Applies to the next request, which goes out on the connection left open by the GET.
  service.enqueue({.hangUpUnanswered = true});
  auto result = call(method, "/api/v2/alert", R"({"name":"cpu"})");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, method + " \"https://" + service.address() +
                                        "/api/v2/alert\": the connection closed before any answer arrived; "
                                        "the request was not sent again");
  EXPECT_FALSE(result.error().answerStatus);
  // The GET and one attempt. libcurl by itself would repeat a request when a reused connection
  // closes before any answer, and a third request would show that.
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_TRUE(sleeps.empty());

  // The failure must not leave the client unusable: the next call succeeds, although its old
  // connection is gone.
  ASSERT_TRUE(call("GET", "/api/v2/alert/2"));
  EXPECT_EQ(service.requests().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Methods, UnansweredTest, ::testing::Values("POST", "PUT", "GET", "DELETE"),
                         [](const auto& info) { return std::string(info.param); });

// libcurl refuses a method text it cannot take and would then send its default method
// instead; the call fails and nothing is sent.
TEST_F(ClientTest, MethodTheTransportRefusesIsNotSentAsAnother) {
  const std::string method(9 << 20, 'X');
  ASSERT_TRUE(call("GET", "/api/v2/alert/1"));
  auto result = call(method, "/api/v2/alert/1");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message,
              ::testing::EndsWith("/api/v2/alert/1\": A libcurl function was given a bad argument"));
  EXPECT_FALSE(result.error().answerStatus);
  EXPECT_EQ(service.requests().size(), 1u);
  ASSERT_TRUE(call("DELETE", "/api/v2/alert/1"));
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[1].method, "DELETE");
}

TEST_F(ClientTest, RefusedConnectionFailsAtOnce) {
  RefusingPort refusing;
  std::string address = "127.0.0.1:" + std::to_string(refusing.port());
  auto nowhere = newClient({.Address = address, .Token = kToken});
  nowhere.Sleep = client.Sleep;
  auto result = call(nowhere, "GET", "/api/v2/alert");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, HasSubstr("GET \"https://" + address + "/api/v2/alert\": Couldn't connect"));
  EXPECT_TRUE(sleeps.empty());
}

}  // namespace
}  // namespace client_test
