#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "https_client.hpp"
#include "sandbox/answer.hpp"
#include "sandbox/server.hpp"
#include "sandbox/ui.hpp"
#include "temp_folder.hpp"

namespace sandbox {
namespace {

using sandbox_test::Exchange;
using sandbox_test::HttpsClient;

class SandboxPage : public ::testing::Test {
 protected:
  sandbox_test::TempFolder folder;
  std::unique_ptr<Server> server;

  void SetUp() override {
    Options options;
    options.token = sandbox_test::testToken;
    options.dataDir = folder / "state";
    server = std::make_unique<Server>(std::move(options));
    auto started = server->start();
    ASSERT_TRUE(started) << started.error().message;
  }

  static std::string header(const Exchange& exchange, const std::string& name) {
    auto found = exchange.headers.find(name);
    return found == exchange.headers.end() ? "" : found->second;
  }
};

TEST_F(SandboxPage, ServesItsFilesWithoutTheTokenAndNothingElse) {
  HttpsClient client(*server);
  struct Case {
    std::string_view path;
    int status;
    std::string_view type;
  };
  const Case cases[] = {
      {"/ui/", 200, "text/html; charset=utf-8"},
      {"/ui/dashboard/web-tier", 200, "text/html; charset=utf-8"},
      {"/ui/alert/a%2Fb/c", 200, "text/html; charset=utf-8"},
      {"/ui/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"/ui/assets/markdown.js", 200, "text/javascript; charset=utf-8"},
      {"/ui/assets/style.css", 200, "text/css; charset=utf-8"},
      {"/ui/assets/icon.svg", 200, "image/svg+xml"},
      {"/ui/assets/types.json", 200, "application/json"},
      // Names are looked up among the page's files; none reaches the file system.
      {"/ui/assets/..%2F..%2Fui.cpp", 404, "text/plain; charset=utf-8"},
      {"/ui/assets/../../etc/passwd", 404, "text/plain; charset=utf-8"},
      {"/ui/assets/%2Fetc%2Fpasswd", 404, "text/plain; charset=utf-8"},
      {"/ui/assets/index.html", 404, "text/plain; charset=utf-8"},
      {"/ui/assets/", 404, "text/plain; charset=utf-8"},
  };
  Exchange index = client.send("GET", "/ui/", "", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Exchange answer = client.send("GET", c.path, "", "");
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(header(answer, "Content-Type"), c.type);
    std::string policy = header(answer, "Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store");
    // Every address of the page is the same page; the script reads the path.
    if (c.type.starts_with("text/html")) {
      EXPECT_EQ(answer.body, index.body);
    }
  }
  EXPECT_NE(index.body.find("<script src=\"/ui/assets/app.js\""), std::string::npos);
  EXPECT_EQ(index.body.find("<script>"), std::string::npos) << "no inline script";
}

TEST_F(SandboxPage, IsReadOnlyAndHoldsNoData) {
  HttpsClient client(*server);
  Exchange created = client.send("POST", "/api/v2/alert",
                                 R"({"name":"page-secret-name","condition":"ts(x) > 1","minutes":5})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(header(created, "Cache-Control"), "no-store");
  EXPECT_EQ(header(created, "X-Content-Type-Options"), "nosniff");
  std::string id = Json::parse(created.body)["response"]["id"];
  for (const std::string& path : {std::string("/ui/"), "/ui/alert/" + id, std::string("/ui/assets/app.js"),
                                  std::string("/ui/assets/types.json")}) {
    Exchange answer = client.send("GET", path, "", "");
    EXPECT_EQ(answer.body.find("page-secret-name"), std::string::npos) << path;
  }
  for (std::string_view method : {"POST", "PUT", "DELETE"}) {
    Exchange answer = client.send(method, "/ui/alert/" + id, "{}");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(header(answer, "Allow"), "GET, HEAD");
  }
  Exchange moved = client.send("GET", "/ui", "", "");
  EXPECT_EQ(moved.status, 308);
  EXPECT_EQ(header(moved, "Location"), "/ui/");
  // Beside the page, the token is still required.
  for (const std::string& path : {std::string("/uiX"), "/api/v2/alert/" + id}) {
    Exchange refused = client.send("GET", path, "", "");
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(header(refused, "X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(refused.body.find("page-secret-name"), std::string::npos);
  }
}

// The page lists each kind by the paths the sandbox serves it under, so a kind the page
// shows is one the sandbox answers for.
TEST_F(SandboxPage, ListsItsKindsByThePathsTheSandboxServes) {
  HttpsClient client(*server);
  Exchange listed = client.send("GET", "/ui/assets/types.json", "", "");
  ASSERT_EQ(listed.status, 200);
  Json kinds = Json::parse(listed.body);
  ASSERT_TRUE(kinds.is_array());
  std::set<std::string> keys;
  for (const Json& kind : kinds) {
    SCOPED_TRACE(kind.dump());
    keys.insert(kind.at("key").get<std::string>());
    EXPECT_NE(kind.at("title"), "");
    Exchange searched = client.send("POST", "/api/v2/search/" + kind.at("search").get<std::string>(), "{}");
    EXPECT_EQ(searched.status, 200) << searched.body;
    Exchange missing = client.send("GET", kind.at("base").get<std::string>() + "/no-such-object", "");
    EXPECT_EQ(missing.status, 404) << missing.body;
  }
  EXPECT_EQ(keys.size(), kinds.size()) << "each kind has an address of its own";
  EXPECT_TRUE(keys.contains("dashboard") && keys.contains("alert") && keys.contains("alert_target"))
      << "the page's own views of these kinds find them";
}

TEST_F(SandboxPage, ServesTheChartingLibraryWhereItsPackagePutsIt) {
  HttpsClient client(*server);
  Exchange library = client.send("GET", "/ui/assets/chart.min.js", "", "");
  if (std::filesystem::exists("/usr/share/javascript/chart.js/chart.min.js")) {
    EXPECT_EQ(library.status, 200);
    EXPECT_EQ(header(library, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(library.body.find("Chart.js"), std::string::npos);
  } else {
    EXPECT_EQ(library.status, 404);
    EXPECT_NE(library.body.find("libjs-chart.js"), std::string::npos) << library.body;
  }
}

TEST(FragmentEncoded, KeepsUnreservedCharactersAndEncodesTheRest) {
  EXPECT_EQ(fragmentEncoded("Az09-._~"), "Az09-._~");
  EXPECT_EQ(fragmentEncoded("a b/c%#&="), "a%20b%2Fc%25%23%26%3D");
  EXPECT_EQ(fragmentEncoded("\xc3\xa9"), "%C3%A9");
}

}  // namespace
}  // namespace sandbox
