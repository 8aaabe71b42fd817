// The orvant-sandbox program as a user starts it: configured by the environment alone.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "https_client.hpp"
#include "raw_tls.hpp"
#include "support/child_process.hpp"
#include "temp_folder.hpp"

namespace sandbox {
namespace {

using namespace std::chrono_literals;
using sandbox_test::TempFolder;

// Starts the built program as a child process and talks to it from outside: settings go in as
// environment variables, and the port and certificate path come back on standard output. The
// serving test must read those two lines before it can connect, then signals the child and reads
// its log after the exit. The binary comes from ORVANT_BUILD_DIR or is found from the test's own
// path: /b/tests/x leads to /b/tools/orvant-sandbox.
std::string programPath() {
  if (const char* build = std::getenv("ORVANT_BUILD_DIR")) return std::string(build) + "/tools/orvant-sandbox";
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "orvant-sandbox")
      .string();
}

// What the program writes to `fd` until it has written `lines` lines, closes it, or the
// deadline passes.
std::string readLines(int fd, int lines, std::chrono::milliseconds deadline) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::count(text.begin(), text.end(), '\n') < lines) {
    // Recomputed on every pass, so that output arriving in small pieces cannot stretch the total
    // wait beyond the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) break;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, std::size_t(got));
  }
  return text;
}

class Program : public ::testing::Test {
 protected:
  TempFolder folder;

  std::unique_ptr<test_support::ChildProcess> spawn(std::vector<std::string> environment) {
    std::string error;
    // Points the child's state at the temporary folder, which outlives both runs of the signal
    // loop.
    environment.push_back("XDG_STATE_HOME=" + folder.path().string());
    auto child = test_support::ChildProcess::spawn(programPath(), environment, error);
    EXPECT_TRUE(child) << error;
    return child;
  }
};

TEST_F(Program, ServesUntilItIsToldToStop) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(stopSignal);
    auto child = spawn({"ORVANT_SANDBOX_TOKEN=" + std::string(sandbox_test::testToken)});
    ASSERT_TRUE(child);
    std::string printed = readLines(child->standardOutput(), 3, 30s);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(printed, found,
                                  std::regex("orvant-sandbox listening on 127\\.0\\.0\\.1:([0-9]+)\n"
                                             "orvant-sandbox page: https://127\\.0\\.0\\.1:([0-9]+)/ui/#token=(.*)\n"
                                             "orvant-sandbox certificate: (/.*/orvant-sandbox/sandbox-cert\\.pem)\n")))
        << printed;
    EXPECT_EQ(found[2].str(), found[1].str());
    EXPECT_EQ(found[3].str(), sandbox_test::testToken);

    sandbox_test::HttpsClient client("127.0.0.1", std::stoi(found[1]), found[4].str());
    EXPECT_EQ(client.send("POST", "/api/v2/search/alert", "{}").status, 200);

    child->signal(stopSignal);
    EXPECT_EQ(child->waitForExit(30s), 0);
    std::string logged = readLines(child->standardError(), 100, 1s);
    EXPECT_NE(logged.find("POST /api/v2/search/alert 200"), std::string::npos) << logged;
    // Only the fragment of the page's link carries the token: it is never logged.
    std::string withoutLink = std::regex_replace(printed, std::regex("#token=.*\n"), "\n");
    EXPECT_EQ((withoutLink + logged).find(sandbox_test::testToken), std::string::npos)
        << "the token is printed elsewhere";
  }
}

// Whoever stops the sandbox does not wait for a client that is slow to send its body.
TEST_F(Program, EndsSoonAfterSigtermWhileAConnectionSendsABody) {
  auto child = spawn({"ORVANT_SANDBOX_TOKEN=" + std::string(sandbox_test::testToken)});
  ASSERT_TRUE(child);
  std::string printed = readLines(child->standardOutput(), 3, 30s);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(printed, found,
                                std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)\n(.|\n)*certificate: (/.*)\n")))
      << printed;
  sandbox_test::RawTlsConnection connection(std::stoi(found[1]), found[3].str());
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(
      connection.send("POST /api/v2/alert HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: 1000000\r\n\r\n[1,"));
  std::this_thread::sleep_for(500ms);  // the sandbox is reading the body
  child->signal(SIGTERM);
  // It waited for the request's deadline of ten seconds before.
  EXPECT_EQ(child->waitForExit(5s), 0);
}

TEST_F(Program, RefusesToStartWithoutAToken) {
  auto child = spawn({});
  ASSERT_TRUE(child);
  auto status = child->waitForExit(30s);
  // Waiting for the exit first means the message has been written by the time standard error is
  // read.
  EXPECT_EQ(status, 2);
  EXPECT_NE(readLines(child->standardError(), 1, 5s).find("ORVANT_SANDBOX_TOKEN"), std::string::npos);
}

}  // namespace
}  // namespace sandbox
