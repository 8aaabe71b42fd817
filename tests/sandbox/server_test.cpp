#include "sandbox/server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "client/config.hpp"
#include "https_client.hpp"
#include "sandbox/answer.hpp"
#include "temp_folder.hpp"

namespace sandbox {
namespace {

using sandbox_test::Exchange;
using sandbox_test::HttpsClient;
using sandbox_test::TempFolder;

// A file that cannot be opened reads as an empty string, so comparisons with expected text fail
// instead of throwing.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Json responseOf(const Exchange& exchange) { return Json::parse(exchange.body)["response"]; }

class SandboxServer : public ::testing::Test {
 protected:
  TempFolder folder;

  Options options() const {
    Options options;
    options.token = sandbox_test::testToken;
    options.dataDir = folder / "state";
    return options;
  }

  // Takes the options by value, so a test can start a second server from the same set. The check
  // is an EXPECT because ASSERT cannot be used in a function that returns a value; the server is
  // handed back even when its start failed.
  std::unique_ptr<Server> started(Options options) {
    auto server = std::make_unique<Server>(std::move(options));
    auto status = server->start();
    EXPECT_TRUE(status) << status.error().message;
    return server;
  }
};

TEST_F(SandboxServer, CreatesReadsUpdatesAndDeletesBothKinds) {
  auto server = started(options());
  HttpsClient client(*server);
  struct Kind {
    std::string_view basePath;
    std::string_view body;
  };
  // The second body needs a named raw string delimiter: its query ends in a parenthesis followed
  // by a quote, which would close a plain raw string early.
  const Kind kinds[] = {
      {"/api/v2/alert",
       R"({"tags":{"customerTags":["a","b"]},"name":"cpu","alertType":"CLASSIC","condition":"ts(cpu) > 90",)"
       R"("targets":null,"conditions":null,"minutes":5,"severity":"WARN","status":null,"acl":{}})"},
      {"/api/v2/derivedmetric",
       R"json({"name":"rate","query":"rate(ts(x))","minutes":5,"tags":{"customerTags":null}})json"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.basePath);
    Exchange created = client.send("POST", kind.basePath, kind.body);
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.headers.find("Content-Type")->second, "application/json");
    Json envelope = Json::parse(created.body);
    EXPECT_EQ(envelope["status"], (Json{{"result", "OK"}, {"message", ""}, {"code", 200}}));
    std::string id = envelope["response"]["id"];
    // Compared with what was sent, so a null customerTags has to come back as null and not as an
    // empty list.
    EXPECT_EQ(envelope["response"]["tags"], Json::parse(kind.body)["tags"]);

    std::string path = std::string(kind.basePath) + "/" + id;
    // Sends a body with the GET on purpose; the answer must still be the stored object.
    Exchange read = client.send("GET", path, kind.body);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(responseOf(read), responseOf(created));

    // The whole object is sent back, members added by the service included, so an update has to
    // accept what a read returned.
    Json changed = responseOf(read);
    changed["name"] = "renamed";
    Exchange updated = client.send("PUT", path, changed.dump());
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(responseOf(updated)["name"], "renamed");
    EXPECT_EQ(responseOf(client.send("GET", path))["name"], "renamed");

    // Skipping the trash matters here: an object in the trash can still be read, and the GET below
    // would then not answer 404.
    Exchange deleted = client.send("DELETE", path + "?skipTrash=true", changed.dump());
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    Exchange gone = client.send("GET", path);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.reason, "Not Found");
    EXPECT_EQ(Json::parse(gone.body)["status"]["code"], 404);
  }
}

TEST_F(SandboxServer, RefusesRequestsWithoutTheRightToken) {
  auto server = started(options());
  HttpsClient client(*server);
  const std::string refused[] = {"",
                                 "Bearer",
                                 "Bearer ",
                                 "Bearer wrong",
                                 "bearer " + std::string(sandbox_test::testToken),
                                 "Basic " + std::string(sandbox_test::testToken),
                                 HttpsClient::bearerHeader() + "x"};
  for (const std::string& authorization : refused) {
    Exchange answer = client.send("POST", "/api/v2/search/alert", "{}", authorization);
    EXPECT_EQ(answer.status, 401) << authorization;
    Json body = Json::parse(answer.body, nullptr, false);
    EXPECT_EQ(body["status"]["result"], "ERROR") << answer.body;
    EXPECT_EQ(body["status"]["code"], 401) << answer.body;
  }
  EXPECT_EQ(client.send("POST", "/api/v2/search/alert", "{}").status, 200);
}

TEST_F(SandboxServer, InjectsThrottlingAndErrorsAtTheGivenShares) {
  struct Case {
    FaultRates rates;
    int status;
  };
  // Shares of 0 and 1 take chance out of the test: {1, 0} must always throttle with 406, {0, 1}
  // must always fail with 500, and {0, 0} must do neither.
  for (const Case& c : {Case{{1, 0}, 406}, Case{{0, 0}, 200}, Case{{0, 1}, 500}}) {
    Options faulty = options();
    faulty.faults = c.rates;
    auto server = started(faulty);
    HttpsClient client(*server);
    for (int i = 0; i < 3; ++i) {
      Exchange answer = client.send("POST", "/api/v2/search/derivedmetric", "{}");
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(Json::parse(answer.body)["status"]["code"], c.status);
    }
  }
}

TEST_F(SandboxServer, AclSetAnswersWithNoBodyAtAll) {
  auto server = started(options());
  HttpsClient client(*server);
  std::string id = responseOf(client.send("POST", "/api/v2/alert", R"({"name":"a","acl":{}})"))["id"];
  Exchange set = client.send("PUT", "/api/v2/alert/acl/set",
                             R"([{"entityId":")" + id + R"(","viewAcl":["u1"],"modifyAcl":["g1"]}])");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "");
  EXPECT_EQ(set.headers.find("Content-Length")->second, "0");
  EXPECT_EQ(responseOf(client.send("GET", "/api/v2/alert/" + id))["acl"],
            (Json{{"canView", {"u1"}}, {"canModify", {"g1"}}}));
}

// The client sends a body with GET; the HTTP layer leaves it unread, and the next request
// on the same connection must not be spoilt by it.
TEST_F(SandboxServer, AGetWithABodyLeavesTheNextRequestIntact) {
  auto server = started(options());
  HttpsClient client(*server);
  std::string body = R"({"name":"n","minutes":5})";
  std::string id = responseOf(client.send("POST", "/api/v2/derivedmetric", body))["id"];
  // Repeating the pair puts a PUT after each GET with a body and a further GET after that PUT, so
  // leftover bytes would show up as a failed request.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.send("GET", "/api/v2/derivedmetric/" + id, body).status, 200);
    EXPECT_EQ(client.send("PUT", "/api/v2/derivedmetric/" + id, body).status, 200);
  }
}

TEST_F(SandboxServer, MalformedRequestsAreRefusedAndTheSandboxStaysUp) {
  auto server = started(options());
  HttpsClient client(*server);
  const std::pair<std::string_view, std::string_view> malformed[] = {{"POST", "{\"name\":"},
                                                                     {"POST", "\x01\x02"},
                                                                     {"PATCH", "{}"},
                                                                     {"OPTIONS", ""}};
  for (const auto& [method, body] : malformed) {
    Exchange answer = client.send(method, "/api/v2/alert", body);
    EXPECT_GE(answer.status, 400) << method;
    EXPECT_EQ(Json::parse(answer.body, nullptr, false)["status"]["result"], "ERROR") << method << " " << answer.body;
  }
  EXPECT_EQ(client.send("POST", "/api/v2/alert", R"({"name":"still here"})").status, 200);
}

// Reading an object looked each name up among those before it, so that a body like this
// one went unanswered for many minutes. The answer is waited for as long as the project's
// client waits on a silent service.
TEST_F(SandboxServer, ASearchBodyOfHalfAMillionMembersIsAnswered) {
  auto server = started(options());
  HttpsClient client(*server);
  client.setReadTimeout(std::chrono::duration_cast<std::chrono::seconds>(orvant::TransferBounds{}.silence));
  constexpr int kMembers = 500'000;
  std::string body = R"({"limit": 1)";
  body.reserve(std::size_t{11} << 20);
  for (int i = 0; i < kMembers; ++i) body += ",\"member" + std::to_string(1'000'000 + i) + "\":\"value\"";
  body += "}";
  ASSERT_GE(body.size(), std::size_t{10} << 20);
  Exchange answer = client.send("POST", "/api/v2/search/alert", body);
  EXPECT_EQ(answer.status, 200) << answer.reason << " " << answer.body.substr(0, 200);
}

TEST_F(SandboxServer, ObjectsSurviveARestartInTheDataFile) {
  Options persistent = options();
  persistent.dataFile = folder / "objects.json";
  std::string id;
  {
    // The inner block destroys the first server before the second one opens the same data file;
    // the id is declared outside because it has to outlive it.
    auto server = started(persistent);
    HttpsClient client(*server);
    id = responseOf(client.send("POST", "/api/v2/derivedmetric", R"({"name":"kept","minutes":1})"))["id"];
  }
  auto server = started(persistent);
  HttpsClient client(*server);
  Exchange read = client.send("GET", "/api/v2/derivedmetric/" + id);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(responseOf(read)["name"], "kept");
}

TEST_F(SandboxServer, ACorruptDataFileStopsTheStart) {
  Options persistent = options();
  persistent.dataFile = folder / "objects.json";
  // The temporary stream closes at the end of this statement, so the cut-off JSON is on disk
  // before the server looks at it.
  std::ofstream(*persistent.dataFile) << "{\"version\":1,\"objects\":{\"alert\":[";
  // Built by hand rather than through the helper, which would report the expected failure as an
  // error.
  Server server(persistent);
  auto status = server.start();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find(persistent.dataFile->string()), std::string::npos) << status.error().message;
  // A failed start must not replace the file with an empty store, or data that could still be
  // repaired would be lost.
  EXPECT_EQ(fileText(*persistent.dataFile), "{\"version\":1,\"objects\":{\"alert\":[");
}

TEST_F(SandboxServer, TheCertificateIsMadeOnceAndServesBothLocalNames) {
  std::string firstCertificate;
  {
    auto server = started(options());
    firstCertificate = fileText(server->certificatePath());
    EXPECT_NE(firstCertificate.find("BEGIN CERTIFICATE"), std::string::npos);
    struct stat key {};
    ASSERT_EQ(::stat((folder / "state" / "sandbox-key.pem").c_str(), &key), 0);
    // Owner read and write alone: the private key must not be readable by the group or others.
    EXPECT_EQ(key.st_mode & 0777, 0600u);
  }
  auto server = started(options());
  EXPECT_TRUE(server->certificatePath().is_absolute());
  // An identical text means the second start reused the stored certificate; clients that already
  // trust it keep working after a restart.
  EXPECT_EQ(fileText(server->certificatePath()), firstCertificate);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    HttpsClient client(*server, host);
    EXPECT_EQ(client.send("POST", "/api/v2/search/alert", "{}").status, 200) << host;
  }
}

// Whoever could write into the folder could swap the key beside the certificate.
TEST_F(SandboxServer, TheDataFolderIsTheOwnersAloneWhateverTheUmask) {
  // The masks go wrong in opposite ways: 0000 removes nothing from a mode that is too wide, while
  // 0277 would cut a requested 0700 down to 0500 and leave the owner unable to write.
  for (mode_t mask : {mode_t(0000), mode_t(0022), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    std::filesystem::path parent = folder / ("parent-" + std::to_string(mask));
    // Made before the mask changes, because under 0277 the parent would itself become 0500 and
    // could not take the new folder.
    std::filesystem::create_directory(parent);
    Options private_ = options();
    // The trailing slash is deliberate: the last component of such a path is empty, and the folder
    // must still get its mode.
    private_.dataDir = parent / "state/";
    // The mask belongs to the whole process, so it is put back as soon as the server is gone.
    mode_t saved = ::umask(mask);
    { auto server = started(private_); }
    ::umask(saved);
    struct stat made {};
    ASSERT_EQ(::stat((parent / "state").c_str(), &made), 0);
    // Masking with 07777 also shows the set-user-id, set-group-id and sticky bits, which must be
    // clear.
    EXPECT_EQ(made.st_mode & 07777, 0700u);
  }
}

TEST_F(SandboxServer, AnUnusableCertificateStopsTheStart) {
  { auto server = started(options()); }
  // The first run left a matching pair, so the damaged key is the one thing wrong at the next
  // start.
  std::ofstream(folder / "state" / "sandbox-key.pem") << "not a key";
  Server server(options());
  auto status = server.start();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("sandbox-key.pem"), std::string::npos) << status.error().message;
  EXPECT_EQ(fileText(folder / "state" / "sandbox-key.pem"), "not a key");
}

TEST_F(SandboxServer, LatencyDelaysEveryAnswer) {
  Options slow = options();
  slow.latency = std::chrono::milliseconds(150);
  auto server = started(slow);
  HttpsClient client(*server);
  // The empty authorization gets a refusal, which has to be delayed just like a successful answer.
  for (const std::string& authorization : {HttpsClient::bearerHeader(), std::string()}) {
    auto begin = std::chrono::steady_clock::now();
    client.send("POST", "/api/v2/search/alert", "{}", authorization);
    // Checks a lower bound and no upper one, so a slow machine cannot make the test fail.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, slow.latency);
  }
}

}  // namespace
}  // namespace sandbox
