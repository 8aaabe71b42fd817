// What is special to user groups and the default group: the group's body with "Roles" and its
// four flags whatever the configuration holds, and the data source's search and identifier.
#include <gtest/gtest.h>

#include "provider_session.hpp"

namespace e2e {
namespace {

constexpr const char* kType = "orvant_user_group";
constexpr const char* kDefaultGroup = "orvant_default_user_group";
// Ends with the brace that closes properties, not the one that closes the group. The expected
// bodies below append either that last brace or the description and then the brace.
constexpr const char* kNoFlags =
    R"("Roles":null,"properties":{"nameEditable":false,"permissionsEditable":false,"usersEditable":false,)"
    R"("rolesEditable":false})";

TEST(UserGroup, SendsOnlyNameAndDescriptionBesideTheRolesAndFlags) {
  ProviderSession session;
  // userCount is something the service adds; the exact bodies below show that it is never sent
  // back.
  json group = {{"id", "g1"}, {"name", "ops"}, {"description", "d"}, {"userCount", 3}};
  json state = {{"id", "g1"}, {"name", "ops"}, {"description", "d"}};
  // One answer for each request, in the order they are used: the create and its read, the update
  // and its read, and the delete. The GET is queued twice because an answer serves one request.
  session.service.enqueue("POST", "/api/v2/usergroup", ok(group));
  session.service.enqueue("GET", "/api/v2/usergroup/g1", ok(group));
  session.service.enqueue("PUT", "/api/v2/usergroup/g1", ok(group));
  session.service.enqueue("GET", "/api/v2/usergroup/g1", ok(group));
  session.service.enqueue("DELETE", "/api/v2/usergroup/g1", ok(group));

  ASSERT_EQ(errors(session.create(kType, {{"name", "ops"}, {"description", "d"}})), std::vector<std::string>{});
  ASSERT_EQ(errors(session.update(kType, state, {{"name", "ops"}, {"description", "new"}})),
            std::vector<std::string>{});
  ASSERT_EQ(errors(session.destroy(kType, state)), std::vector<std::string>{});
  // Even the GET carries a body, with the identifier, the roles and the flags but neither name nor
  // description. The DELETE sends the same body.
  const std::string fetch = std::string(R"(GET /api/v2/usergroup/g1 {"id":"g1",)") + kNoFlags + "}";
  // Compared as text, so the order of the members is fixed: the description comes after the flags,
  // and the create has no id member at all.
  EXPECT_EQ(sequence(session.requests()),
            (std::vector<std::string>{
                std::string(R"(POST /api/v2/usergroup {"name":"ops",)") + kNoFlags + R"(,"description":"d"})", fetch,
                std::string(R"(PUT /api/v2/usergroup/g1 {"id":"g1","name":"ops",)") + kNoFlags +
                    R"(,"description":"new"})",
                fetch, std::string(R"(DELETE /api/v2/usergroup/g1 {"id":"g1",)") + kNoFlags + "}"}));
}

TEST(DefaultUserGroup, TwoReadsGiveTwoIdentifiersAndOneGroup) {
  ProviderSession session;
  json everyone = json::array({{{"id", "g-all"}, {"name", "Everyone"}}});
  session.service.enqueue("POST", "/api/v2/search/usergroup", page(everyone));
  // Queued a second time so that both reads find the same group and only the data source's own
  // identifier can differ.
  session.service.enqueue("POST", "/api/v2/search/usergroup", page(everyone));
  json first = session.readDataSource(kDefaultGroup, json::object());
  json second = session.readDataSource(kDefaultGroup, json::object());
  ASSERT_EQ(errors(first), std::vector<std::string>{});
  ASSERT_EQ(errors(second), std::vector<std::string>{});
  EXPECT_EQ(first["state"]["group_id"], "g-all");
  EXPECT_EQ(second["state"]["group_id"], "g-all");
  EXPECT_NE(first["state"]["id"], second["state"]["id"]);
  // The data source's identifier is not the group's: it ends like a printed UTC time, while the
  // group is found under `group_id`.
  EXPECT_TRUE(first["state"]["id"].get<std::string>().ends_with(" +0000 UTC")) << first["state"]["id"];
  // The group is searched for by its exact name, through the same form of query that other objects
  // use with their id.
  EXPECT_EQ(session.requests()[0].body,
            R"({"query":[{"key":"name","value":"Everyone","matchingMethod":"EXACT"}],"limit":100,"offset":0})");
}

TEST(DefaultUserGroup, FailsUnlessExactlyOneGroupIsNamedEveryone) {
  ProviderSession session;
  // No match and two matches give the same message. The two items carry no name, so it is their
  // number that decides. A single item without an id gets a message of its own, and a refusal by
  // the service is passed on with its status and reason.
  const std::pair<test_support::Answer, std::string> cases[] = {
      {page(json::array()), "error finding default UserGroup 'Everyone' in Orvant"},
      {page(json::array({{{"id", "a"}}, {{"id", "b"}}})), "error finding default UserGroup 'Everyone' in Orvant"},
      {page(json::array({{{"name", "Everyone"}}})), "the default UserGroup 'Everyone' in Orvant carries no id"},
      {failure(500, "Internal Server Error"),
       "error reading Default UserGroup 'Everyone' in Orvant, server returned 500 Internal Server Error"},
  };
  // All cases share one session, which works because each read uses up the one answer queued just
  // before it.
  for (const auto& [answer, message] : cases) {
    SCOPED_TRACE(message);
    session.service.enqueue("POST", "/api/v2/search/usergroup", answer);
    json read = session.readDataSource(kDefaultGroup, json::object());
    ASSERT_EQ(errors(read).size(), 1u);
    EXPECT_TRUE(errors(read)[0].starts_with(message)) << errors(read)[0];
    // A failed read must give no state, not a partly filled one.
    EXPECT_TRUE(read["state"].is_null());
  }
}

}  // namespace
}  // namespace e2e
