// The sandbox's HTTP as a client that frames requests badly, or not at all, meets it.
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "https_client.hpp"
#include "raw_tls.hpp"
#include "sandbox/answer.hpp"
#include "sandbox/server.hpp"
#include "temp_folder.hpp"

namespace sandbox {
namespace {

using namespace std::chrono_literals;
using sandbox_test::HttpsClient;
using sandbox_test::RawTlsConnection;
using sandbox_test::TempFolder;

std::string head(std::string_view method, std::string_view path, std::string_view fields) {
  return std::string(method) + " " + std::string(path) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + HttpsClient::bearerHeader() + "\r\n" +
         std::string(fields) + "\r\n";
}

class SandboxHttp : public ::testing::Test {
 protected:
  // A connection the sandbox drops must fail the test that caused it, not end the program.
  SandboxHttp() { std::signal(SIGPIPE, SIG_IGN); }

  TempFolder folder;
  std::unique_ptr<Server> server;

  void start(std::chrono::milliseconds latency = 0ms) {
    Options options;
    options.token = sandbox_test::testToken;
    options.dataDir = folder / "state";
    options.latency = latency;
    server = std::make_unique<Server>(options);
    auto started = server->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  std::unique_ptr<RawTlsConnection> connect() {
    auto connection = std::make_unique<RawTlsConnection>(server->port(), server->certificatePath());
    EXPECT_TRUE(connection->connected());
    return connection;
  }

  // The refusal the sandbox answers to `request`, in the envelope, before it hangs up.
  void expectRefusal(std::string_view request, int status) {
    auto connection = connect();
    ASSERT_TRUE(connection->send(request));
    auto answer = connection->answer();
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, status) << answer->head;
    EXPECT_NE(answer->head.find("\r\nContent-Type: application/json"), std::string::npos) << answer->head;
    EXPECT_NE(answer->head.find("\r\nConnection: close"), std::string::npos) << answer->head;
    EXPECT_NE(answer->head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer->head;
    Json body = Json::parse(answer->body, nullptr, false);
    EXPECT_EQ(body["status"]["result"], "ERROR") << answer->body;
    EXPECT_EQ(body["status"]["code"], status) << answer->body;
    EXPECT_TRUE(connection->endedByServer());
  }

  void expectStillServing() {
    HttpsClient client(*server);
    EXPECT_EQ(client.send("POST", "/api/v2/search/alert", "{}").status, 200);
  }
};

TEST_F(SandboxHttp, RefusesABodyOverTheBoundBeforeReadingIt) {
  start();
  struct Case {
    std::string_view name;
    std::string request;
  };
  // 300 MiB declared, of which only the start is sent: the refusal must not wait for the rest.
  const Case cases[] = {
      {"a length", head("POST", "/api/v2/alert", "Content-Length: 314572800\r\n") + "[[[["},
      {"a length, expecting 100-continue",
       head("POST", "/api/v2/alert", "Content-Length: 314572800\r\nExpect: 100-continue\r\n")},
      {"one large chunk", head("POST", "/api/v2/alert", "Transfer-Encoding: chunked\r\n") + "12C00000\r\n[[[["},
      {"chunks that add up", head("PUT", "/api/v2/alert/x", "Transfer-Encoding: chunked\r\n") + "800000\r\n" +
                                 std::string(0x800000, '[') + "\r\n800001\r\n"},
      {"a GET", head("GET", "/api/v2/alert/x", "Content-Length: 314572800\r\n") + "[[[["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal(c.request, 413);
  }
  expectStillServing();
}

TEST_F(SandboxHttp, RefusesRequestsThatCouldBeFramedTwoWays) {
  start();
  struct Case {
    std::string_view name;
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"two lengths", "Content-Length: 2\r\nContent-Length: 7\r\n", 400},
      {"the same length twice", "Content-Length: 2\r\nContent-Length: 2\r\n", 400},
      {"a list of lengths", "Content-Length: 2, 2\r\n", 400},
      {"a signed length", "Content-Length: +2\r\n", 400},
      {"a hexadecimal length", "Content-Length: 0x2\r\n", 400},
      {"a length and chunks", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", 400},
      {"an unknown coding", "Transfer-Encoding: gzip\r\n", 501},
      {"a folded header", "Content-Length: 2\r\nX-Note: a\r\n b\r\n", 400},
      {"a head over the bound", "Content-Length: 2\r\nX-Padding: " + std::string(70 * 1024, 'x') + "\r\n", 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal(head("POST", "/api/v2/search/alert", c.fields) + "{}", c.status);
  }
  expectStillServing();
}

// A reader that took a lone LF for a line's end would frame the request otherwise; waiting
// for a CR LF that never comes would hold the connection until its deadline.
TEST_F(SandboxHttp, RefusesLinesEndedByALoneLineFeedAtOnce) {
  start();
  std::string auth = "Authorization: " + HttpsClient::bearerHeader();
  struct Case {
    std::string_view name;
    std::string request;
  };
  std::string loneEnd = head("POST", "/api/v2/search/alert", "Content-Length: 2\r\n");
  loneEnd.replace(loneEnd.size() - 2, 2, "\n");  // "...\r\n\n" instead of "...\r\n\r\n"
  const Case cases[] = {
      {"a head of LF lines",
       "POST /api/v2/search/alert HTTP/1.1\nHost: 127.0.0.1\n" + auth + "\nContent-Length: 2\n\n{}"},
      {"a head whose end is a lone LF", loneEnd},
      {"a request line ended by a lone LF", "GET /api/v2/alert/x HTTP/1.1\n"},
      {"chunk lines ended by a lone LF",
       head("POST", "/api/v2/search/alert", "Transfer-Encoding: chunked\r\n") + "2\n{}\n0\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusal(c.request, 400);
  }
  expectStillServing();
}

// The project's client sends a body with every GET; the connection goes on after it.
TEST_F(SandboxHttp, ABodyWithAGetIsReadAndTheConnectionKept) {
  start();
  auto connection = connect();
  std::string get = head("GET", "/api/v2/derivedmetric/nothing-here", "Content-Length: 4\r\n") + "null";
  std::string chunkedGet = head("GET", "/api/v2/derivedmetric/nothing-here", "Transfer-Encoding: chunked\r\n") +
                           "4\r\nnull\r\n0\r\n\r\n";
  std::string search = head("POST", "/api/v2/search/alert", "Content-Length: 2\r\n") + "{}";
  for (const std::string& request : {get, chunkedGet, get, search}) {
    ASSERT_TRUE(connection->send(request));
    auto answer = connection->answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, request == search ? 200 : 404) << answer->head << answer->body;
    EXPECT_EQ(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  }
  EXPECT_EQ(server->acceptedConnections(), 1u);
}

// The server's end of every connection to the sandbox, found among the process's own files.
std::vector<int> acceptedSockets(int port) {
  std::vector<int> sockets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && local.sin_family == AF_INET &&
        ntohs(local.sin_port) == port && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
      sockets.push_back(fd);
    }
  }
  return sockets;
}

TEST_F(SandboxHttp, AnswersGoOutWithoutWaitingForTheClientsAcknowledgement) {
  start();
  HttpsClient first(*server);
  HttpsClient second(*server);
  ASSERT_EQ(first.send("POST", "/api/v2/search/alert", "{}").status, 200);
  ASSERT_EQ(second.send("POST", "/api/v2/search/alert", "{}").status, 200);
  std::vector<int> sockets = acceptedSockets(server->port());
  ASSERT_EQ(sockets.size(), 2u);
  for (int socket : sockets) {
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0) << "Nagle's algorithm is still on";
  }
}

// Bounds here are far above what a served request takes and far below what waiting behind
// other connections took.
TEST_F(SandboxHttp, ConnectionsThatNeverStartTlsHoldUpNobodyAndAreDropped) {
  start();
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {
    int socket = sandbox_test::connectTcp(server->port());
    ASSERT_GE(socket, 0);
    silent.push_back(socket);
  }
  auto begin = std::chrono::steady_clock::now();
  expectStillServing();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  for (int socket : silent) {
    sandbox_test::setTimeout(socket, 20s);
    char byte;
    EXPECT_EQ(::read(socket, &byte, 1), 0) << "the sandbox ends a handshake that never begins";
    ::close(socket);
  }
}

TEST_F(SandboxHttp, FiftyConnectionsAreServedSideBySide) {
  start(1500ms);
  // One exchange first, so that the test client's library builds its static patterns before
  // the threads start: that lazy set-up is not instrumented, and the thread sanitizer would
  // take the threads' first reads of it for races.
  ASSERT_EQ(HttpsClient(*server).send("POST", "/api/v2/search/alert", "{}").status, 200);
  auto begin = std::chrono::steady_clock::now();
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 50; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      HttpsClient client(*server);
      return client.send("POST", "/api/v2/search/alert", "{}").status;
    }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get(), 200);
  // One after another they would take 75 s; the bound leaves room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5 * 1500ms) << "some waited for others to finish";
}

}  // namespace
}  // namespace sandbox
