/*
 * Sends calls for users, user groups and roles straight to the router, without a socket or TLS,
 * and checks the replies. Each test has its own store, seeded with the default group before the
 * test body runs, and the router works on that store. Objects made by one call are changed,
 * searched or read back by the next, so the order of calls within a test matters. Most replies
 * carry their object under "response", but GET and PUT of a user answer with the bare object.
 */
#include "sandbox/access.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

class AccessTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body against a store without the
  // group.
  void SetUp() override { ASSERT_TRUE(seedDefaultGroup(store, objectTypes())); }

  Reply call(std::string_view method, std::string_view path, std::string_view body = "null",
             std::multimap<std::string, std::string> params = {}) {
    // An escaped slash must stay inside its segment: the user test reaches the address a/b@x as
    // a%2Fb@x.
    return router.answer(Call{method, pathSegments(path), std::move(params), body});
  }
  Json response(const Reply& reply) { return Json::parse(reply.body)["response"]; }
  // ASSERT needs a function returning void, so a failed create is only recorded here. Converting
  // an absent id to a string then throws, which ends the test.
  std::string create(std::string_view path, std::string_view body) {
    Reply created = call("POST", path, body);
    EXPECT_EQ(created.status, 200) << created.body;
    return response(created)["id"];
  }

  // Must stay declared before the router, which is built from it: members are initialised in the
  // order of their declaration.
  Store store{objectTypes()};
  Router router{objectTypes(), store};
};

TEST_F(AccessTest, TheDefaultGroupIsThereOnceFromTheStart) {
  // SetUp has already seeded the store. A second seeding has to succeed and add nothing, so the
  // search finds one "Everyone" and not two.
  ASSERT_TRUE(seedDefaultGroup(store, objectTypes()));
  Reply found = call("POST", "/api/v2/search/usergroup",
                     R"({"query":[{"key":"name","value":"Everyone","matchingMethod":"EXACT"}]})");
  EXPECT_EQ(response(found)["items"].size(), 1u);
}

TEST_F(AccessTest, UsersAreNamedByTheirAddressAndAnsweredBareByGetAndPut) {
  const std::multimap<std::string, std::string> mail{{"sendEmail", "true"}};
  Reply created = call("POST", "/api/v2/user", R"({"emailAddress":"a/b@x","groups":["p"],"userGroups":null})", mail);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(response(created)["identifier"], "a/b@x");
  EXPECT_EQ(response(created)["customer"], "sandbox");
  // The address serves as the identifier, so using it again is a conflict and not a second user.
  EXPECT_EQ(call("POST", "/api/v2/user", R"({"emailAddress":"a/b@x"})", mail).status, 409);
  EXPECT_EQ(call("POST", "/api/v2/user", R"({"emailAddress":""})", mail).status, 400);
  EXPECT_EQ(call("POST", "/api/v2/user", R"({"emailAddress":"c@x"})", {{"sendEmail", "yes"}}).status, 400);

  Reply got = call("GET", "/api/v2/user/a%2Fb@x");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(Json::parse(got.body)["groups"], Json::array({"p"}));
  // The body carries no customer, yet the answer does, so a replace keeps what the service filled
  // in. The identifier in the body has to agree with the path, as the 400 below shows.
  Reply put = call("PUT", "/api/v2/user/a%2Fb@x", R"({"identifier":"a/b@x","groups":["q"],"userGroups":["g"]})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_EQ(Json::parse(put.body)["userGroups"], Json::array({"g"}));
  EXPECT_EQ(Json::parse(put.body)["customer"], "sandbox");
  EXPECT_EQ(call("PUT", "/api/v2/user/a%2Fb@x", R"({"identifier":"other@x"})").status, 400);

  // The search key is "id", although the user's own JSON calls the same value "identifier".
  Reply found = call("POST", "/api/v2/search/user",
                     R"({"query":[{"key":"id","value":"a/b@x","matchingMethod":"EXACT"}]})");
  EXPECT_EQ(response(found)["items"].size(), 1u);
  EXPECT_EQ(call("DELETE", "/api/v2/user/a%2Fb@x", "").status, 200);
  EXPECT_EQ(call("GET", "/api/v2/user/a%2Fb@x").status, 404);
}

TEST_F(AccessTest, MembershipsChangeThroughTheirOwnRoutesAndSurviveAReplace) {
  std::string group = create("/api/v2/usergroup", R"({"name":"ops","Roles":null})");
  ASSERT_EQ(call("POST", "/api/v2/usergroup/" + group + "/addUsers", R"(["a","b"])").status, 200);
  // Ids that are not members are passed over: {a, b} without {a, c} leaves {b}.
  ASSERT_EQ(call("POST", "/api/v2/usergroup/" + group + "/removeUsers", R"(["a","c"])").status, 200);
  // The list of users in a replace is ignored, so "forged" does not get in and b stays.
  ASSERT_EQ(call("PUT", "/api/v2/usergroup/" + group, R"({"name":"ops2","users":["forged"]})").status, 200);
  EXPECT_EQ(response(call("GET", "/api/v2/usergroup/" + group))["users"], Json::array({"b"}));

  std::string role = create("/api/v2/role", R"({"id":"","name":"r","permissions":["p1"]})");
  std::string path = "/api/v2/role/" + role;
  ASSERT_EQ(call("POST", path + "/addAssignees", R"(["u1","g1"])").status, 200);
  // Here the body leaves the assignees out altogether, and they must survive that too.
  ASSERT_EQ(call("PUT", path, R"({"id":")" + role + R"(","name":"r2"})").status, 200);
  EXPECT_EQ(response(call("GET", path))["assignees"], Json::array({"u1", "g1"}));
  // One known id is enough for success: u1 goes and u9 is passed over. Repeating it with u1 alone
  // matches nobody, which is a 400 and leaves g1 in place.
  ASSERT_EQ(call("POST", path + "/removeAssignees", R"(["u1","u9"])").status, 200);
  Reply none = call("POST", path + "/removeAssignees", R"(["u1"])");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(Json::parse(none.body)["status"]["message"], "No valid user or user group IDs were found");
  EXPECT_EQ(response(call("GET", path))["assignees"], Json::array({"g1"}));
  EXPECT_EQ(call("POST", path + "/addAssignees", R"("u1")").status, 400);
}

TEST_F(AccessTest, PermissionsAreGrantedAndRevokedOnEveryListedRole) {
  std::string r1 = create("/api/v2/role", R"({"id":"","name":"a"})");
  std::string r2 = create("/api/v2/role", R"({"id":"","name":"b","permissions":["p"]})");
  std::string both = R"([")" + r1 + R"(",")" + r2 + R"("])";
  // The second role already holds p, and granting it again must not list it twice.
  ASSERT_EQ(call("POST", "/api/v2/role/grant/p", both).status, 200);
  EXPECT_EQ(response(call("GET", "/api/v2/role/" + r1))["permissions"], Json::array({"p"}));
  EXPECT_EQ(response(call("GET", "/api/v2/role/" + r2))["permissions"], Json::array({"p"}));
  ASSERT_EQ(call("POST", "/api/v2/role/revoke/p", R"([")" + r2 + R"("])").status, 200);
  EXPECT_EQ(response(call("GET", "/api/v2/role/" + r2))["permissions"], Json::array());

  // A missing role changes none of them.
  EXPECT_EQ(call("POST", "/api/v2/role/grant/q", R"([")" + r1 + R"(","nope"])").status, 404);
  // The existing role comes before the missing one in the list, so granting role by role until the
  // first failure would have left q here.
  EXPECT_EQ(response(call("GET", "/api/v2/role/" + r1))["permissions"], Json::array({"p"}));
  EXPECT_EQ(call("POST", "/api/v2/role/grant/q", "[]").status, 400);
}

}  // namespace
}  // namespace sandbox
