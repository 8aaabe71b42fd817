// Users, user groups and roles: the three records whose JSON differs from the common rules,
// and the operations whose exchange differs from the generic service.
#include <gtest/gtest.h>

#include "client/role.hpp"
#include "client/user.hpp"
#include "client/usergroup.hpp"
#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::NewUserRequest;
using orvant::Role;
using orvant::Roles;
using orvant::User;
using orvant::UserGroup;
using orvant::UserGroups;
using orvant::Users;

// An envelope with nothing in it: the calls answered with it succeed and take no new values from
// it.
constexpr const char* kEmpty = R"({"response":null})";

// A failed encoding comes back as text that starts with "error: ", so the comparison with the
// wanted JSON fails and shows the cause.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

// A group whose identifier is unset shows as "(absent)", which keeps it apart from one whose
// identifier is an empty string.
std::vector<std::string> idsOf(const User& user) {
  std::vector<std::string> ids;
  for (const auto& group : user.Groups.UserGroups) ids.push_back(group.ID.value_or("(absent)"));
  return ids;
}

// What is left out matters as much as what is written. A new user without groups still writes
// userGroups as null, but its permissions, under the key "groups", appear only when there are
// some. A user group omits an unset id yet writes an empty one, and writes Roles and the four
// flags even when they hold nothing. A role writes its id and name even when both are empty.
TEST(AccessJson, RecordsWriteExactlyTheirMembers) {
  const std::pair<std::string, std::string> cases[] = {
      {encoded(NewUserRequest{.EmailAddress = "a@x"}), R"({"emailAddress":"a@x","userGroups":null})"},
      {encoded(NewUserRequest{.EmailAddress = "a@x", .Permissions = {"p1", "p2"}, .Groups = {{UserGroup{.ID = "g1"}}}}),
       R"({"emailAddress":"a@x","groups":["p1","p2"],"userGroups":["g1"]})"},
      {encoded(User{}), R"({"identifier":null,"userGroups":null})"},
      // Groups without an identifier are no membership the service could take.
      {encoded(User{.ID = "a@x",
                    .Groups = {{UserGroup{.ID = "g1"}, UserGroup{.Name = "x"}, UserGroup{.ID = ""},
                                UserGroup{.ID = "g2"}}}}),
       R"({"identifier":"a@x","userGroups":["g1","g2"]})"},
      {encoded(UserGroup{.Name = "ops", .Description = "d"}),
       R"({"name":"ops","Roles":null,"properties":{"nameEditable":false,"permissionsEditable":false,)"
       R"("usersEditable":false,"rolesEditable":false},"description":"d"})"},
      {encoded(UserGroup{.ID = "", .Roles = {Role{.ID = "r1", .Name = "n"}}, .Properties = {.UsersEditable = true}}),
       R"({"id":"","Roles":[{"id":"r1","name":"n"}],"properties":{"nameEditable":false,)"
       R"("permissionsEditable":false,"usersEditable":true,"rolesEditable":false}})"},
      {encoded(Role{}), R"({"id":"","name":""})"},
      {encoded(Role{.Name = "n", .Permissions = {"p"}, .Description = "d"}),
       R"({"id":"","name":"n","permissions":["p"],"description":"d"})"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Each case starts from a user in g0. The plain string "g1" is added after it, giving g0 and g1,
// while an object with the id g1 takes its place, giving g1 alone. Null, an empty list and a
// missing member all leave g0, so an answer of this kind cannot clear the groups.
TEST(AccessJson, GroupsOfAUserAreAppendedFromIdentifiersAndReplacedByObjects) {
  struct Case {
    const char* answer;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {R"({"userGroups":["g1"]})", {"g0", "g1"}},
      {R"({"userGroups":[{"id":"g1","name":"ops"}]})", {"g1"}},
      {R"({"userGroups":null})", {"g0"}},
      {R"({"userGroups":[]})", {"g0"}},
      {R"({"customer":"c"})", {"g0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    User user{.Groups = {{UserGroup{.ID = "g0", .Name = "zero"}}}};
    ASSERT_TRUE(json::decode(c.answer, user));
    EXPECT_EQ(idsOf(user), c.ids);
  }
  // Two decodes into one user: the object leaves g1 with the name ops, then the plain identifier
  // adds g2 behind it. The first keeps its name and the second has none, since an identifier
  // brings nothing else with it.
  User user{.Groups = {{UserGroup{.ID = "g0"}}}};
  ASSERT_TRUE(json::decode(R"({"userGroups":[{"id":"g1","name":"ops"}]})", user));
  EXPECT_EQ(user.Groups.UserGroups[0].Name, "ops");
  ASSERT_TRUE(json::decode(R"({"userGroups":["g2"]})", user));
  EXPECT_EQ(user.Groups.UserGroups[0].Name, "ops");
  EXPECT_EQ(user.Groups.UserGroups[1].Name, "");

  // A string in place of the list and a number as an identifier are both errors, not values to
  // convert or skip.
  EXPECT_FALSE(json::decode(R"({"userGroups":"g1"})", user));
  EXPECT_FALSE(json::decode(R"({"userGroups":[{"id":1}]})", user));
}

// The key is written as "Roles" but read here as "roles" too. Null empties the list, unlike the
// userGroups of a user, where null changes nothing.
TEST(AccessJson, AGroupTakesItsRolesUnderAnyCaseAndNullEmptiesThem) {
  UserGroup group;
  ASSERT_TRUE(json::decode(R"({"id":"g1","roles":[{"id":"r1","name":"a"},{"id":"r2"}],"userCount":2})", group));
  ASSERT_EQ(group.Roles.size(), 2u);
  EXPECT_EQ(group.Roles[1].ID, "r2");
  EXPECT_EQ(group.UserCount, 2);
  ASSERT_TRUE(json::decode(R"({"Roles":null})", group));
  EXPECT_TRUE(group.Roles.empty());
}

TEST(Users, RefuseWhatCannotBeSentWithoutSending) {
  // The fake has no answers to give, and its empty list of sent requests at the end shows that the
  // checks come before the exchange.
  RecordingOrvanter service({});
  Users users(service);
  // An unset identifier and an empty one are refused with the same message, by each of the three
  // operations.
  for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    User user{.ID = id};
    EXPECT_EQ(users.Get(user).error().message, "user ID field is not set");
    EXPECT_EQ(users.Update(user).error().message, "user ID field is not set");
    EXPECT_EQ(users.Delete(user).error().message, "user ID field is not set");
  }
  User answer;
  EXPECT_EQ(users.Create(NewUserRequest{}, answer, true).error().message, "a valid email address must be specified");
  EXPECT_TRUE(service.sent.empty());
}

TEST(Users, OperationsSpeakTheirOwnExchange) {
  // The answers are used in the order of the calls: Create, Get, Update, Delete. Create unwraps an
  // envelope, Get reads a bare record, and Delete is content with an empty body.
  RecordingOrvanter service({
      R"({"response":{"identifier":"a/b@x","customer":"c"}})",
      R"({"identifier":"a/b@x","groups":["p"],"userGroups":[{"id":"g1"}]})",
      R"({"response":{"identifier":"other@x","customer":"else"}})",
      "",
  });
  Users users(service);
  // One record goes through all four calls, so each request shows what the answers before it left
  // there.
  User user;
  ASSERT_TRUE(users.Create(NewUserRequest{.EmailAddress = "a/b@x"}, user, false));
  EXPECT_EQ(user.ID, "a/b@x");
  EXPECT_EQ(user.Customer, "c");
  ASSERT_TRUE(users.Get(user));
  EXPECT_EQ(user.Permissions, std::vector<std::string>{"p"});
  EXPECT_EQ(idsOf(user), std::vector<std::string>{"g1"});
  // A bare answer is expected: one inside an envelope changes nothing.
  ASSERT_TRUE(users.Update(user));
  EXPECT_EQ(user.ID, "a/b@x");
  EXPECT_EQ(user.Customer, "c");
  ASSERT_TRUE(users.Delete(user));
  // After a delete the identifier is an empty string, which the operations refuse just as they do
  // an unset one.
  EXPECT_EQ(user.ID, "");

  ASSERT_EQ(service.sent.size(), 4u);
  EXPECT_EQ(service.sent[0].method, "POST");
  EXPECT_EQ(service.sent[0].path, "/api/v2/user");
  // The last argument of Create travels as a query parameter and not in the body.
  EXPECT_EQ(service.sent[0].params, (orvant::QueryParams{{"sendEmail", "false"}}));
  EXPECT_EQ(service.sent[0].body, R"({"emailAddress":"a/b@x","userGroups":null})");
  EXPECT_EQ(service.sent[1].method, "GET");
  // The slash in the identifier is escaped so that it does not split the path; the @ stays as it
  // is.
  EXPECT_EQ(service.sent[1].path, "/api/v2/user/a%2Fb@x");
  // The GET carries the record as it stood before its own answer: the customer is there from the
  // create, the groups are not yet.
  EXPECT_EQ(service.sent[1].body, R"({"identifier":"a/b@x","customer":"c","userGroups":null})");
  EXPECT_EQ(service.sent[2].method, "PUT");
  EXPECT_EQ(service.sent[2].path, "/api/v2/user/a%2Fb@x");
  EXPECT_EQ(service.sent[3].method, "DELETE");
  EXPECT_EQ(service.sent[3].path, "/api/v2/user/a%2Fb@x");
  // No body at all, which is not the same as an empty one.
  EXPECT_EQ(service.sent[3].body, std::nullopt);
}

TEST(Users, AFailedDeleteKeepsTheIdentifier) {
  // The fake answers with a failure in place of a text. The identifier must survive it, so that
  // the record still names the user that was not deleted.
  RecordingOrvanter service({base::fail("server returned 500 Internal Server Error\n\n")});
  User user{.ID = "a@x"};
  EXPECT_FALSE(Users(service).Delete(user));
  EXPECT_EQ(user.ID, "a@x");
}

TEST(UserGroups, RefuseWhatCannotBeSentWithoutSending) {
  RecordingOrvanter service({});
  UserGroups groups(service);
  // A create needs a name and no identifier; the membership calls below need the identifier
  // instead.
  UserGroup unnamed;
  EXPECT_EQ(groups.Create(unnamed).error().message, "name must be specified when creating a usergroup");
  // Get, Update and Delete: object_service_test.cpp.
  for (std::optional<std::string> id : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(groups.AddUsers(id, {"a"}).error().message, "usergroup ID must be specified");
    EXPECT_EQ(groups.RemoveUsers(id, {"a"}).error().message, "usergroup ID must be specified");
  }
  EXPECT_TRUE(service.sent.empty());
}

TEST(UserGroups, MembershipChangesTakeAnyAnswerAndDeleteEmptiesTheIdentifier) {
  // The first two answers are no JSON, and the membership calls succeed all the same: for them it
  // counts that the request went through, not what came back.
  RecordingOrvanter service({"not json at all", "", kEmpty});
  UserGroups groups(service);
  const std::optional<std::string> id = "g/1";
  ASSERT_TRUE(groups.AddUsers(id, {"a", "b"}));
  ASSERT_TRUE(groups.RemoveUsers(id, {"a"}));
  UserGroup group{.ID = id};
  ASSERT_TRUE(groups.Delete(group));
  EXPECT_EQ(group.ID, "");

  ASSERT_EQ(service.sent.size(), 3u);
  EXPECT_EQ(service.sent[0].method, "POST");
  EXPECT_EQ(service.sent[0].path, "/api/v2/usergroup/g%2F1/addUsers");
  // The users go as a bare JSON array, with no object around it.
  EXPECT_EQ(service.sent[0].body, R"(["a","b"])");
  EXPECT_EQ(service.sent[1].path, "/api/v2/usergroup/g%2F1/removeUsers");
  EXPECT_EQ(service.sent[1].body, R"(["a"])");
  EXPECT_EQ(service.sent[2].method, "DELETE");
  EXPECT_EQ(service.sent[2].path, "/api/v2/usergroup/g%2F1");
}

TEST(Roles, RefuseWhatCannotBeSentWithoutSending) {
  RecordingOrvanter service({});
  Roles roles(service);
  Role unnamed;
  EXPECT_EQ(roles.Create(unnamed).error().message, "name must be specified while creating a role");
  // Named but without an ID, so that it is the missing ID that the calls below refuse.
  Role role{.Name = "n"};
  // Get, Update and Delete: object_service_test.cpp.
  for (auto refused : {roles.AddAssignees({"u"}, role), roles.RemoveAssignees({"u"}, role)}) {
    EXPECT_EQ(refused.error().message, "the ID field must be specified");
  }
  // Both operations share one signature, so a single loop over member pointers checks them with
  // the same two inputs.
  for (auto operation : {&Roles::GrantPermission, &Roles::RevokePermission}) {
    EXPECT_EQ((roles.*operation)("p", {}).error().message, "must specify at least one role to modify");
    // One role without an ID refuses the whole call, even though r1 before it could be sent.
    EXPECT_EQ((roles.*operation)("p", {Role{.ID = "r1"}, Role{}}).error().message, "the ID field must be specified");
  }
  EXPECT_TRUE(service.sent.empty());
}

TEST(Roles, OperationsUseTheirPathsAndBodies) {
  // Seven answers for the seven calls below, in order. An answer is decoded over the role already
  // held, so members it lacks keep their values: the one to AddAssignees has no name, yet the role
  // is still called n afterwards.
  RecordingOrvanter service({R"({"response":{"id":"r1","name":"n","createdEpochMillis":5}})",
                             R"({"response":{"id":"r1","name":"n","description":"changed"}})",
                             R"({"response":{"id":"r1","linkedAccountsCount":1}})", kEmpty,
                             R"({"response":[{"id":"r1","name":"elsewhere"}]})", kEmpty, kEmpty});
  Roles roles(service);
  Role role{.Name = "n", .Permissions = {"p1", "p2"}};
  ASSERT_TRUE(roles.Create(role));
  EXPECT_EQ(role.ID, "r1");
  ASSERT_TRUE(roles.Update(role));
  EXPECT_EQ(role.Description, "changed");
  ASSERT_TRUE(roles.AddAssignees({"u1", "g1"}, role));
  EXPECT_EQ(role.LinkedAccountsCount, 1);
  ASSERT_TRUE(roles.RemoveAssignees({"u1"}, role));
  ASSERT_TRUE(roles.GrantPermission("a/b", {role, Role{.ID = "r2"}}));
  // The answer to the grant gives r1 another name, but the braced list holds copies, so the
  // caller's role does not change.
  EXPECT_EQ(role.Name, "n");
  ASSERT_TRUE(roles.RevokePermission("p1", {role}));
  ASSERT_TRUE(roles.Delete(role));
  // A deleted role keeps its ID, whereas users and user groups have theirs emptied.
  EXPECT_EQ(role.ID, "r1");

  // The PUT sends back the creation time that the create answered with. It has no description,
  // since "changed" arrives only with the answer to that same request.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"POST /api/v2/role", R"({"id":"","name":"n","permissions":["p1","p2"]})"},
      {"PUT /api/v2/role/r1", R"({"id":"r1","createdEpochMillis":5,"name":"n","permissions":["p1","p2"]})"},
      {"POST /api/v2/role/r1/addAssignees", R"(["u1","g1"])"},
      {"POST /api/v2/role/r1/removeAssignees", R"(["u1"])"},
      {"POST /api/v2/role/grant/a%2Fb", R"(["r1","r2"])"},
      {"POST /api/v2/role/revoke/p1", R"(["r1"])"},
  };
  // The table has six rows; the delete is the seventh request and is checked below by its method
  // and path alone.
  ASSERT_EQ(service.sent.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(service.sent[i].method + " " + service.sent[i].path, expected[i].first);
    EXPECT_EQ(service.sent[i].body, expected[i].second);
  }
  EXPECT_EQ(service.sent.back().method + " " + service.sent.back().path, "DELETE /api/v2/role/r1");
}

TEST(Roles, APermissionChangeNeedsAJsonAnswer) {
  // An empty answer makes a grant fail, while the membership calls of a user group accept one.
  RecordingOrvanter service({""});
  EXPECT_FALSE(Roles(service).GrantPermission("p", {Role{.ID = "r1"}}));
}

}  // namespace
