// What is special to roles: assignees reconciled by calls of their own, permissions granted
// one by one on every update, the update's calls in their fixed order, and against the
// sandbox the default group as an assignee.
#include <gtest/gtest.h>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

constexpr const char* kType = "orvant_role";
constexpr const char* kRolePath = "/api/v2/role/r1";

// The search that reads the role back after a create or an update. It is compared as text, so the
// order of the keys and the absence of spaces count.
const std::string kSearch =
    R"(POST /api/v2/search/role {"query":[{"key":"id","value":"r1","matchingMethod":"EXACT"}],"limit":100,"offset":0})";

// State as the plug-in holds it. A patch replaces an array whole: `{"assignees": ["u1"]}` sets
// that list and leaves permissions empty.
json roleState(const json& changes = json::object()) {
  return with({{"id", "r1"},
               {"name", "admin"},
               {"description", "d"},
               {"permissions", json::array()},
               {"assignees", json::array()}},
              changes);
}

// The role as the service returns it, which has no assignees member, unlike the state above.
json storedRole(const json& permissions = json::array()) {
  return {{"id", "r1"}, {"name", "admin"}, {"description", "d"}, {"permissions", permissions}};
}

TEST(Role, CreateSendsThePermissionsAndAssignsOnlyWhenThereAreAssignees) {
  ProviderSession session;
  // Two answers are needed for a create: one for the POST and one for the search that follows it.
  session.service.enqueue("POST", "/api/v2/role", ok(storedRole({"p1", "p2"})));
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole({"p1", "p2"})})));
  json created = session.create(kType, {{"name", "admin"}, {"description", "d"}, {"permissions", {"p1", "p2"}}});
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  // With no assignees configured there is no addAssignees call between the create and the search.
  EXPECT_EQ(sequence(session.requests()),
            (std::vector<std::string>{
                R"(POST /api/v2/role {"id":"","name":"admin","permissions":["p1","p2"],"description":"d"})", kSearch}));

  // The role exists once the create answered, so it stays in state beside the error.
  std::size_t before = session.requests().size();
  // No search answer is queued this time, because the failed assignment ends the create before the
  // role is read back. That leaves two requests, as checked below.
  session.service.enqueue("POST", "/api/v2/role", ok(storedRole()));
  session.service.enqueue("POST", "/api/v2/role/r1/addAssignees", failure(500, "Internal Server Error"));
  // The assignees are given as u1, g1, but both the message and the request list them sorted, g1
  // before u1.
  json assigned = session.create(kType, {{"name", "admin"}, {"assignees", {"u1", "g1"}}});
  ASSERT_EQ(errors(assigned).size(), 1u);
  EXPECT_TRUE(errors(assigned)[0].starts_with(
      "error trying to add assignees [g1 u1] on role r1. server returned 500 Internal Server Error"))
      << errors(assigned)[0];
  EXPECT_EQ(assigned["new_state"]["id"], "r1");
  auto sent = sequence(session.requests(before));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"(POST /api/v2/role/r1/addAssignees ["g1","u1"])");
}

TEST(Role, UpdateCallsInItsFixedOrder) {
  // The part of the PUT body that the cases share. Each appends the rest, and an empty permissions
  // list is left out of the body altogether.
  const std::string update = R"(PUT /api/v2/role/r1 {"id":"r1","name":"admin",)";
  struct Case {
    std::string name;
    json prior;
    json config;
    // Queued for the removeAssignees path only; empty where the case expects no removal.
    std::vector<test_support::Answer> removeAnswers;
    std::vector<std::string> sent;
  };
  // In the first case the add call sends the full wanted list, u2 included although it is already
  // assigned, while the remove call sends only the difference, u1. In the second nothing is
  // wanted, so there is no add call, and the 400 with this message counts as success. In the third
  // the permissions are the same before and after, yet each is granted again by its own call, and
  // without assignees neither assignee call is made.
  const Case cases[] = {
      {"assignees {u1 u2} to {u2 u3}",
       roleState({{"assignees", {"u1", "u2"}}}),
       {{"name", "admin"}, {"description", "d"}, {"assignees", {"u2", "u3"}}},
       {ok(storedRole())},
       {update + R"("description":"d"})", R"(POST /api/v2/role/r1/addAssignees ["u2","u3"])",
        R"(POST /api/v2/role/r1/removeAssignees ["u1"])", kSearch}},
      {"assignees {u1} to none, the service having none of them",
       roleState({{"assignees", {"u1"}}}),
       {{"name", "admin"}, {"description", "d"}},
       {failure(400, "No valid user or user group IDs were found")},
       {update + R"("description":"d"})", R"(POST /api/v2/role/r1/removeAssignees ["u1"])", kSearch}},
      {"only the description, with two permissions",
       roleState({{"permissions", {"p1", "p2"}}}),
       {{"name", "admin"}, {"description", "new"}, {"permissions", {"p1", "p2"}}},
       {},
       {update + R"("permissions":["p1","p2"],"description":"new"})", R"(POST /api/v2/role/grant/p1 ["r1"])",
        R"(POST /api/v2/role/grant/p2 ["r1"])", kSearch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderSession session;
    // Answers the calls with nothing queued for them: the PUT, the added assignees and the grants.
    session.service.setDefaultAnswer(ok(storedRole()));
    for (const auto& answer : c.removeAnswers)
      session.service.enqueue("POST", "/api/v2/role/r1/removeAssignees", answer);
    // The search needs its own answer because it expects a page of items, where the default holds
    // a bare role.
    session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole()})));
    json updated = session.update(kType, c.prior, c.config);
    ASSERT_EQ(errors(updated), std::vector<std::string>{});
    EXPECT_EQ(sequence(session.requests()), c.sent);
  }
}

TEST(Role, AFailureInTheMiddleOfAnUpdateNamesItsStepAndKeepsTheIdentifier) {
  struct Case {
    std::string path;
    std::string message;
    std::size_t sent;  // requests up to the one that failed
  };
  // The full order here is the PUT, add u2, remove u1, grant p1, grant p2. Failing at grant p1
  // therefore leaves four requests, and p2 is never granted.
  const Case cases[] = {
      {"/api/v2/role/r1/addAssignees", "error trying to add assignees [u2] on role r1. server returned 500", 2},
      {"/api/v2/role/r1/removeAssignees", "error trying to remove assignees [u1] on role r1. server returned 500", 3},
      {"/api/v2/role/grant/p1", "error trying to grant permission p1 on role r1. server returned 500", 4},
      // The role itself: the service's refusal as it is.
      {kRolePath, "server returned 500", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProviderSession session;
    session.service.setDefaultAnswer(ok(storedRole()));
    // Only the role itself is updated with PUT; the other steps are POST calls, so the method
    // follows from the path.
    session.service.enqueue(c.path == kRolePath ? "PUT" : "POST", c.path, failure(500, "Internal Server Error"));
    json prior = roleState({{"assignees", {"u1"}}, {"permissions", {"p1", "p2"}}});
    json updated = session.update(kType, prior,
                                  {{"name", "admin"}, {"permissions", {"p1", "p2"}}, {"assignees", {"u2"}}});
    ASSERT_EQ(errors(updated).size(), 1u);
    EXPECT_TRUE(errors(updated)[0].starts_with(c.message)) << errors(updated)[0];
    // The state stays exactly as it was before the update, even where earlier steps such as the
    // PUT had already succeeded.
    EXPECT_EQ(updated["new_state"], prior);
    // An exact count shows that nothing is sent after the failing step, neither the remaining
    // calls nor the search.
    EXPECT_EQ(session.requests().size(), c.sent);
  }
}

TEST(Role, AgainstTheSandboxTakesTheDefaultGroupAsAnAssignee) {
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  // The group's identifier is looked up instead of written down, so the test does not depend on
  // the one the sandbox gives it.
  json everyone = s.readDataSource("orvant_default_user_group", json::object());
  ASSERT_EQ(errors(everyone), std::vector<std::string>{});
  std::string groupId = everyone["state"]["group_id"];

  json role = {{"name", "viewers"}, {"assignees", {groupId, "dev@example.com"}}};
  json created = s.create(kType, role);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json dropped = s.update(kType, created["new_state"], with(role, {{"assignees", {groupId}}}));
  ASSERT_EQ(errors(dropped), std::vector<std::string>{});
  // Removing an assignee the role no longer has is refused by the service and passed over.
  json again = s.update(kType, created["new_state"], with(role, {{"assignees", {groupId}}}));
  // The prior state was the one from the create, which still lists the user, so the same removal
  // is sent a second time.
  EXPECT_EQ(errors(again), std::vector<std::string>{});
  EXPECT_EQ(errors(s.destroy(kType, again["new_state"])), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
