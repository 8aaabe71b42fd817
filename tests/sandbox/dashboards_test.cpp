/*
 * Exercises the dashboard routes by passing calls directly to a Router over an in-memory Store,
 * without a server. The fixture makes both afresh for each test, and within a test the calls build
 * on one another: a dashboard is created first, then changed, then read back through stored().
 * Reading back matters most after a refusal, to show that the stored object did not change.
 */
#include "sandbox/dashboards.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

class DashboardRoutes : public ::testing::Test {
 protected:
  Store store{objectTypes()};
  // Built from the store, so it has to be declared after it.
  Router router{objectTypes(), store};

  Reply call(std::string_view method, std::string_view path, std::string_view body = "null") {
    return router.answer(Call{method, pathSegments(path), {}, body});
  }
  Json stored(std::string_view id) {
    return Json::parse(call("GET", "/api/v2/dashboard/" + std::string(id)).body)["response"];
  }
};

TEST_F(DashboardRoutes, AreNamedByTheirUrlAndKeepWhatTheSandboxDoesNotKnow) {
  Reply created = call("POST", "/api/v2/dashboard",
                       R"({"tags":{},"name":"Ops","id":"ignored","url":"ops/1","sections":[],"acl":{},)"
                       R"("futureMember":[1]})");
  ASSERT_EQ(created.status, 200) << created.body;
  // The ID contains a slash. Written as %2F it stays within one path segment; a plain slash would
  // split it into two.
  Json dashboard = stored("ops%2F1");
  // The ID comes from the url member, and the "ignored" sent as id is dropped.
  EXPECT_EQ(dashboard["id"], "ops/1");
  EXPECT_EQ(dashboard["futureMember"], Json::array({1}));
  EXPECT_EQ(dashboard["creatorId"], "sandbox@localhost");

  EXPECT_EQ(call("POST", "/api/v2/dashboard", R"({"url":"ops/1"})").status, 409);
  EXPECT_EQ(call("POST", "/api/v2/dashboard", R"({"name":"no url"})").status, 400);
  EXPECT_EQ(call("PUT", "/api/v2/dashboard/ops%2F1", R"({"url":"other"})").status, 400);
  EXPECT_EQ(call("PUT", "/api/v2/dashboard/missing", R"({"url":"missing"})").status, 404);
}

TEST_F(DashboardRoutes, APutKeepsTheAccessListsThatOnlyAclSetChanges) {
  ASSERT_EQ(call("POST", "/api/v2/dashboard", R"({"url":"ops","acl":{}})").status, 200);
  ASSERT_EQ(call("PUT", "/api/v2/dashboard/acl/set", R"([{"entityId":"ops","viewAcl":["v"]}])").status, 200);
  Reply replaced = call("PUT", "/api/v2/dashboard/ops", R"({"url":"ops","name":"renamed","acl":{}})");
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  Json dashboard = stored("ops");
  EXPECT_EQ(dashboard["name"], "renamed");
  // The empty acl in the PUT did not clear the list. The acl call named only viewers, and the
  // modify list is held as an empty array rather than left out.
  EXPECT_EQ(dashboard["acl"], (Json{{"canView", {"v"}}, {"canModify", Json::array()}}));
  EXPECT_EQ(Json::parse(replaced.body)["response"], dashboard);
}

TEST_F(DashboardRoutes, TheTagCallReplacesTheTagsWithTheList) {
  ASSERT_EQ(call("POST", "/api/v2/dashboard", R"({"url":"ops","tags":{"customerTags":["a"]},"name":"n"})").status, 200);
  struct Case {
    std::string body;
    int status;
    Json tags;  // what the dashboard holds afterwards
  };
  // The order matters: the second row empties the tags, and the refused rows after it expect them
  // still empty. A list with one bad element, such as ["x",1], is refused whole, so "x" must not
  // be stored either.
  const Case cases[] = {
      {R"(["b","c"])", 200, {{"customerTags", {"b", "c"}}}},
      {"[]", 200, {{"customerTags", Json::array()}}},
      {R"(["x",1])", 400, {{"customerTags", Json::array()}}},
      {R"({"customerTags":["x"]})", 400, {{"customerTags", Json::array()}}},
      {"not json", 400, {{"customerTags", Json::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Reply tagged = call("POST", "/api/v2/dashboard/ops/tag", c.body);
    EXPECT_EQ(tagged.status, c.status) << tagged.body;
    Json dashboard = stored("ops");
    EXPECT_EQ(dashboard["tags"], c.tags);
    EXPECT_EQ(dashboard["name"], "n");
  }
  EXPECT_EQ(call("POST", "/api/v2/dashboard/missing/tag", "[]").status, 404);
}

}  // namespace
}  // namespace sandbox
