// Users, user groups, roles and the default group through the built plug-in: what each sends,
// in which order, and what it records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

// Applies a JSON merge patch to a copy of `base`: nested objects are merged, lists are replaced
// whole, and a null in `changes` removes the key. An expected null therefore has to be assigned
// afterwards, as the role tests do for `assignees`.
json with(json base, const json& changes) {
  base.merge_patch(changes);
  return base;
}

// One complete page of search results; `moreItems` false says that nothing follows, so one queued
// answer serves one search.
test_support::Answer page(const json& items) { return ok({{"items", items}, {"moreItems", false}}); }

// "METHOD path?query body" for each request, in the order received.
std::vector<std::string> sequence(const std::vector<test_support::RecordedRequest>& requests) {
  std::vector<std::string> lines;
  for (const auto& r : requests) {
    // The query and the body bring their own separator, so a request with neither ends right after
    // its path. Bodies stay raw text, which makes key order and spacing part of each comparison.
    lines.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) + (r.body.empty() ? "" : " " + r.body));
  }
  return lines;
}

// The search body for a single identifier. `id` is inserted without escaping, so it must hold no
// quote or backslash.
const std::string kSearchById(const std::string& id) {
  return R"({"query":[{"key":"id","value":")" + id + R"(","matchingMethod":"EXACT"}],"limit":100,"offset":0})";
}

// ---- users ----

constexpr const char* kUser = "orvant_user";

// A user without permissions or groups: both lists are empty, not null, and `changes` replaces
// either one whole.
json userState(const json& changes = json::object()) {
  return with({{"id", "a@x"}, {"email", "a@x"}, {"permissions", json::array()}, {"user_groups", json::array()},
               {"customer", "c"}},
              changes);
}

// A create is two requests: the POST, then a search whose answer fills the state. The search
// reports other permissions and groups than the configuration, so the expected state can only come
// from the service.
TEST(User, CreateSendsTheAddressAndMailsTheUserThenStoresWhatTheServiceReports) {
  struct Case {
    json config;
    std::string body;
  };
  // Without permissions the `groups` key is left out, while missing user groups are sent as null.
  // In the second case p2, p1 goes out as p1, p2, so the order in the configuration does not reach
  // the request.
  const Case cases[] = {
      {{{"email", "a@x"}}, R"({"emailAddress":"a@x","userGroups":null})"},
      {{{"email", "a@x"}, {"permissions", {"p2", "p1"}}, {"user_groups", {"g1", "g2"}}},
       R"({"emailAddress":"a@x","groups":["p1","p2"],"userGroups":["g1","g2"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ProviderSession session;
    session.service.enqueue("POST", "/api/v2/user", ok({{"identifier", "a@x"}}));
    // A group without an identifier names no membership and is not stored.
    session.service.enqueue("POST", "/api/v2/search/user",
                            page(R"([{"identifier":"a@x","customer":"c","groups":["p"],
                                      "userGroups":[{"id":"g1","name":"G"},{"name":"nameless"}]}])"_json));
    json created = session.create(kUser, c.config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    EXPECT_EQ(created["new_state"], userState({{"permissions", {"p"}}, {"user_groups", {"g1"}}}));
    EXPECT_EQ(sequence(session.requests()),
              (std::vector<std::string>{"POST /api/v2/user?sendEmail=true " + c.body,
                                        "POST /api/v2/search/user " + kSearchById("a@x")}));
  }
}

TEST(User, ACreateRefusedOrAnsweredWithoutAnIdentifierRecordsNothing) {
  ProviderSession session;
  // Both answers wait for the same method and path and are used in the order queued: the first
  // create gets the one without an identifier, the second the 409.
  session.service.enqueue("POST", "/api/v2/user", ok({{"customer", "c"}}));
  session.service.enqueue("POST", "/api/v2/user", failure(409, "Conflict"));
  json withoutId = session.create(kUser, {{"email", "a@x"}});
  EXPECT_EQ(errors(withoutId), std::vector<std::string>{"failed to create new user, the service's answer for a@x carries no id"});
  EXPECT_TRUE(withoutId["new_state"].is_null());
  json refused = session.create(kUser, {{"email", "a@x"}});
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("failed to create new user, server returned 409 Conflict")) << errors(refused)[0];

  // `requests(before)` gives the requests from that index on, so an empty list shows that the
  // blank address was refused before anything was sent.
  std::size_t before = session.requests().size();
  json empty = session.create(kUser, {{"email", ""}});
  EXPECT_EQ(errors(empty), std::vector<std::string>{"failed to create new user, a valid email address must be specified"});
  EXPECT_TRUE(session.requests(before).empty());
}

TEST(User, UpdateSendsTheWholeUserUnderOnePathSegmentAndAVanishedUserIsForgotten) {
  ProviderSession session;
  const std::string id = "a/b?c@x";
  json prior = userState({{"id", id}, {"email", id}, {"user_groups", {"g1"}}});
  // `lastSuccessfulLogin` is not part of the state. Its return in the PUT below shows that the
  // update starts from the user the search found and puts the configured permissions in place of
  // "old".
  json found = R"([{"identifier":"a/b?c@x","customer":"c","lastSuccessfulLogin":7,"groups":["old"],
                    "userGroups":["g1"]}])"_json;
  session.service.enqueue("POST", "/api/v2/search/user", page(found));
  // The slash and the question mark of the identifier are escaped, so that it stays one path
  // segment; the at sign stands as it is.
  session.service.enqueue("PUT", "/api/v2/user/a%2Fb%3Fc@x", {200, "OK", found[0].dump()});
  session.service.enqueue("POST", "/api/v2/search/user", page(found));
  // user_groups is computed: left out, the stored groups are sent again.
  json updated = session.update(kUser, prior, {{"email", id}, {"permissions", {"p"}}});
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = sequence(session.requests());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], R"(PUT /api/v2/user/a%2Fb%3Fc@x {"identifier":"a/b?c@x","customer":"c","lastSuccessfulLogin":7,)"
                     R"("groups":["p"],"userGroups":["g1"]})");

  std::size_t before = session.requests().size();
  session.service.enqueue("POST", "/api/v2/search/user", page(json::array()));
  session.service.enqueue("POST", "/api/v2/search/user", page(json::array()));
  session.service.enqueue("POST", "/api/v2/search/user", page(json::array()));
  // The braces evaluate the calls from left to right, so update, read and destroy each take one of
  // the three empty pages. A user the search does not find gives no error and a null state in all
  // three.
  for (const json& result : {session.update(kUser, prior, {{"email", id}, {"permissions", {"p"}}}),
                             session.read(kUser, prior), session.destroy(kUser, prior)}) {
    EXPECT_EQ(errors(result), std::vector<std::string>{});
    EXPECT_TRUE(result["new_state"].is_null());
  }
  EXPECT_EQ(session.requests(before).size(), 3u);  // the searches alone
}

TEST(User, FailuresNameTheUserAndKeepIt) {
  ProviderSession session;
  // The read takes this failed search. The destroy takes the next one, which finds the user, and
  // only then sends the DELETE that is refused.
  session.service.enqueue("POST", "/api/v2/search/user", failure(500, "Internal Server Error"));
  session.service.enqueue("POST", "/api/v2/search/user", page(json::array({{{"identifier", "a@x"}}})));
  session.service.enqueue("DELETE", "/api/v2/user/a@x", failure(403, "Forbidden"));
  json read = session.read(kUser, userState());
  ASSERT_EQ(errors(read).size(), 1u);
  EXPECT_TRUE(errors(read)[0].starts_with("error finding Orvant User a@x. server returned 500")) << errors(read)[0];
  // A failed search does not tell whether the user exists, so the state has to stay; dropping it
  // would lose track of a user that may still be there.
  EXPECT_EQ(read["new_state"], userState());
  json refused = session.destroy(kUser, userState());
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("error deleting Orvant User a@x. server returned 403")) << errors(refused)[0];
  EXPECT_EQ(refused["new_state"], userState());
  EXPECT_EQ(session.requests().back().body, "");  // a delete carries no body
}

TEST(User, ImportFillsEveryAttributeFromTheService) {
  ProviderSession session;
  // `userGroups` holds plain identifiers here and objects with an `id` in the create test; both
  // forms must give the same list in the state.
  session.service.enqueue("POST", "/api/v2/search/user",
                          page(R"([{"identifier":"a@x","customer":"c","groups":["p"],"userGroups":["g1"]}])"_json));
  json imported = session.importState(kUser, "a@x");
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  EXPECT_EQ(imported["state"], userState({{"permissions", {"p"}}, {"user_groups", {"g1"}}}));
}

// ---- user groups ----

constexpr const char* kGroup = "orvant_user_group";
// The part shared by the bodies of all group requests, without outer braces so that it can be
// spliced between other members. Its order of keys counts, because bodies are compared as text.
constexpr const char* kNoFlags =
    R"("properties":{"nameEditable":false,"permissionsEditable":false,"usersEditable":false,"rolesEditable":false})";

// Create and update are each followed by a GET of the group, while the delete goes out alone.
TEST(UserGroup, CreateUpdateAndDeleteSendOnlyNameAndDescription) {
  ProviderSession session;
  // `userCount` is reported by the service but missing from the expected state, so it must be
  // dropped and not stored.
  json group = {{"id", "g1"}, {"name", "ops"}, {"description", "d"}, {"userCount", 3}};
  json state = {{"id", "g1"}, {"name", "ops"}, {"description", "d"}};
  session.service.enqueue("POST", "/api/v2/usergroup", ok(group));
  session.service.enqueue("GET", "/api/v2/usergroup/g1", ok(group));
  session.service.enqueue("PUT", "/api/v2/usergroup/g1", ok(with(group, {{"description", "new"}})));
  session.service.enqueue("GET", "/api/v2/usergroup/g1", ok(with(group, {{"description", "new"}})));
  session.service.enqueue("DELETE", "/api/v2/usergroup/g1", ok(group));

  json created = session.create(kGroup, {{"name", "ops"}, {"description", "d"}});
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], state);
  json updated = session.update(kGroup, state, {{"name", "ops"}, {"description", "new"}});
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_EQ(updated["new_state"]["description"], "new");
  json deleted = session.destroy(kGroup, updated["new_state"]);
  ASSERT_EQ(errors(deleted), std::vector<std::string>{});
  EXPECT_TRUE(deleted["new_state"].is_null());

  // Even the GET and the DELETE carry a body, with the identifier and the unset members but no
  // name. The first literal is wrapped in std::string because two C strings cannot be joined with
  // +.
  EXPECT_EQ(sequence(session.requests()),
            (std::vector<std::string>{
                std::string(R"(POST /api/v2/usergroup {"name":"ops","Roles":null,)") + kNoFlags + R"(,"description":"d"})",
                std::string(R"(GET /api/v2/usergroup/g1 {"id":"g1","Roles":null,)") + kNoFlags + "}",
                std::string(R"(PUT /api/v2/usergroup/g1 {"id":"g1","name":"ops","Roles":null,)") + kNoFlags +
                    R"(,"description":"new"})",
                std::string(R"(GET /api/v2/usergroup/g1 {"id":"g1","Roles":null,)") + kNoFlags + "}",
                std::string(R"(DELETE /api/v2/usergroup/g1 {"id":"g1","Roles":null,)") + kNoFlags + "}",
            }));
}

// Unlike a user or a role, a group that is gone is an error: the 404 is reported and the state
// stays. The whole-life test at the end passes Vanished::Reported for this type.
TEST(UserGroup, AVanishedGroupFailsTheRefreshAndEveryFailureKeepsTheState) {
  ProviderSession session;
  json state = {{"id", "g1"}, {"name", "ops"}, {"description", "d"}};
  session.service.enqueue("GET", "/api/v2/usergroup/g1", failure(404, "Not Found"));
  session.service.enqueue("DELETE", "/api/v2/usergroup/g1", failure(403, "Forbidden"));
  session.service.enqueue("POST", "/api/v2/usergroup", ok({{"name", "ops"}}));
  // The calls run while the array is built, read before destroy, so the loop only checks results.
  // The answer queued for POST waits for the create after the loop.
  const std::pair<json, std::string> cases[] = {
      {session.read(kGroup, state), "unable to find user group g1, server returned 404 Not Found"},
      {session.destroy(kGroup, state), "unable to delete user group g1, server returned 403 Forbidden"},
  };
  for (const auto& [result, message] : cases) {
    ASSERT_EQ(errors(result).size(), 1u);
    EXPECT_TRUE(errors(result)[0].starts_with(message)) << errors(result)[0];
    EXPECT_EQ(result["new_state"], state);
  }
  // A successful answer without an identifier counts as a failure, since later requests need it in
  // their path.
  json withoutId = session.create(kGroup, {{"name", "ops"}, {"description", "d"}});
  EXPECT_EQ(errors(withoutId), std::vector<std::string>{"failed to create user group, the service's answer for ops carries no id"});
  EXPECT_TRUE(withoutId["new_state"].is_null());
}

// ---- the default group ----

constexpr const char* kDefaultGroup = "orvant_default_user_group";

TEST(DefaultUserGroup, TwoReadsGiveTwoIdentifiersAndOneGroup) {
  ProviderSession session;
  json everyone = json::array({{{"id", "g-all"}, {"name", "Everyone"}}});
  session.service.enqueue("POST", "/api/v2/search/usergroup", page(everyone));
  session.service.enqueue("POST", "/api/v2/search/usergroup", page(everyone));
  json first = session.readDataSource(kDefaultGroup, json::object());
  json second = session.readDataSource(kDefaultGroup, json::object());
  ASSERT_EQ(errors(first), std::vector<std::string>{});
  ASSERT_EQ(errors(second), std::vector<std::string>{});
  EXPECT_EQ(first["state"]["group_id"], "g-all");
  EXPECT_EQ(second["state"]["group_id"], "g-all");
  // The data source's own `id` ends like a printed UTC time and must differ even between two reads
  // in a row. The stable value is `group_id`, which both reads give alike.
  EXPECT_NE(first["state"]["id"], second["state"]["id"]);
  EXPECT_TRUE(first["state"]["id"].get<std::string>().ends_with(" +0000 UTC")) << first["state"]["id"];
  EXPECT_EQ(session.requests()[0].body,
            R"({"query":[{"key":"name","value":"Everyone","matchingMethod":"EXACT"}],"limit":100,"offset":0})");
}

TEST(DefaultUserGroup, FailsUnlessExactlyOneGroupIsNamedEveryone) {
  ProviderSession session;
  // No match and two matches give the same message, since neither settles on one default group. A
  // single match without an `id` and a failed request have messages of their own.
  const std::pair<test_support::Answer, std::string> cases[] = {
      {page(json::array()), "error finding default UserGroup 'Everyone' in Orvant"},
      {page(json::array({{{"id", "a"}}, {{"id", "b"}}})), "error finding default UserGroup 'Everyone' in Orvant"},
      {page(json::array({{{"name", "Everyone"}}})), "the default UserGroup 'Everyone' in Orvant carries no id"},
      {failure(500, "Internal Server Error"),
       "error reading Default UserGroup 'Everyone' in Orvant, server returned 500 Internal Server Error"},
  };
  for (const auto& [answer, message] : cases) {
    SCOPED_TRACE(message);
    session.service.enqueue("POST", "/api/v2/search/usergroup", answer);
    json read = session.readDataSource(kDefaultGroup, json::object());
    ASSERT_EQ(errors(read).size(), 1u);
    EXPECT_TRUE(errors(read)[0].starts_with(message)) << errors(read)[0];
    EXPECT_TRUE(read["state"].is_null());
  }
}

// ---- roles ----

constexpr const char* kRole = "orvant_role";
constexpr const char* kRolePath = "/api/v2/role/r1";

json roleState(const json& changes = json::object()) {
  return with({{"id", "r1"}, {"name", "admin"}, {"description", "d"}, {"permissions", json::array()},
               {"assignees", json::array()}},
              changes);
}

// The service's side of a role. Unlike roleState() it has no `assignees`, so a read cannot learn
// them.
json storedRole(const json& permissions = json::array()) {
  return {{"id", "r1"}, {"name", "admin"}, {"description", "d"}, {"permissions", permissions}};
}

TEST(Role, CreateSendsThePermissionsAndAssignsOnlyWhenThereAreAssignees) {
  ProviderSession session;
  session.service.enqueue("POST", "/api/v2/role", ok(storedRole({"p1", "p2"})));
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole({"p1", "p2"})})));
  json created = session.create(kRole, {{"name", "admin"}, {"description", "d"}, {"permissions", {"p1", "p2"}}});
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json expected = roleState({{"permissions", {"p1", "p2"}}});
  expected["assignees"] = nullptr;  // never read back
  EXPECT_EQ(created["new_state"], expected);
  // No assignees are configured, so no addAssignees request stands between the create and the
  // search. The new role goes out with an empty `id`.
  EXPECT_EQ(sequence(session.requests()),
            (std::vector<std::string>{
                R"(POST /api/v2/role {"id":"","name":"admin","permissions":["p1","p2"],"description":"d"})",
                "POST /api/v2/search/role " + kSearchById("r1")}));

  // The object exists once the create answered, so it stays in state beside the error.
  std::size_t before = session.requests().size();
  session.service.enqueue("POST", "/api/v2/role", ok(storedRole()));
  session.service.enqueue("POST", "/api/v2/role/r1/addAssignees", failure(500, "Internal Server Error"));
  json assigned = session.create(kRole, {{"name", "admin"}, {"assignees", {"u1", "g1"}}});
  ASSERT_EQ(errors(assigned).size(), 1u);
  EXPECT_TRUE(errors(assigned)[0].starts_with(
      "error trying to add assignees [g1 u1] on role r1. server returned 500 Internal Server Error"))
      << errors(assigned)[0];
  EXPECT_EQ(assigned["new_state"]["id"], "r1");
  // The failed assignment ends the create after two requests, without a search. The configured u1,
  // g1 appear sorted as g1, u1 both in the message and in the body.
  auto sent = sequence(session.requests(before));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"(POST /api/v2/role/r1/addAssignees ["g1","u1"])");

  session.service.enqueue("POST", "/api/v2/role", ok({{"name", "admin"}}));
  json withoutId = session.create(kRole, {{"name", "admin"}});
  EXPECT_EQ(errors(withoutId), std::vector<std::string>{"error trying to create role admin. the service's answer carries no id"});
  EXPECT_TRUE(withoutId["new_state"].is_null());
}

// The order is the PUT, the assignees to add, those to remove, one grant for each permission, and
// the closing search. Steps with nothing to send are skipped.
TEST(Role, UpdateCallsInItsFixedOrder) {
  // Stops in the middle of the body; each case adds the members that differ.
  const std::string update = R"(PUT /api/v2/role/r1 {"id":"r1","name":"admin",)";
  const std::string search = "POST /api/v2/search/role " + kSearchById("r1");
  struct Case {
    std::string name;
    json prior;
    json config;
    std::vector<test_support::Answer> removeAnswers;
    std::vector<std::string> sent;
  };
  // From {u1 u2} to {u2 u3}, addAssignees carries the whole new set, u2 included, while
  // removeAssignees carries only the difference, u1. In the second case the 400 with that message
  // means there was nothing to remove and does not fail the update. In the third the permissions
  // have not changed and are granted again all the same.
  const Case cases[] = {
      {"assignees {u1 u2} to {u2 u3}",
       roleState({{"assignees", {"u1", "u2"}}}),
       {{"name", "admin"}, {"description", "d"}, {"assignees", {"u2", "u3"}}},
       {ok(storedRole())},
       {update + R"("description":"d"})", R"(POST /api/v2/role/r1/addAssignees ["u2","u3"])",
        R"(POST /api/v2/role/r1/removeAssignees ["u1"])", search}},
      {"assignees {u1} to none, the service having none of them",
       roleState({{"assignees", {"u1"}}}),
       {{"name", "admin"}, {"description", "d"}},
       {failure(400, "No valid user or user group IDs were found")},
       {update + R"("description":"d"})", R"(POST /api/v2/role/r1/removeAssignees ["u1"])", search}},
      {"only the description, with two permissions",
       roleState({{"permissions", {"p1", "p2"}}}),
       {{"name", "admin"}, {"description", "new"}, {"permissions", {"p1", "p2"}}},
       {},
       {update + R"("permissions":["p1","p2"],"description":"new"})", R"(POST /api/v2/role/grant/p1 ["r1"])",
        R"(POST /api/v2/role/grant/p2 ["r1"])", search}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderSession session;
    // Serves the PUT, addAssignees and the grants. The search gets its own answer below, because
    // it needs a page with `items` and not a bare role.
    session.service.setDefaultAnswer(ok(storedRole()));
    for (const auto& answer : c.removeAnswers) session.service.enqueue("POST", "/api/v2/role/r1/removeAssignees", answer);
    session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole()})));
    json updated = session.update(kRole, c.prior, c.config);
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
  // `sent` follows from the fixed order: the PUT is 1, addAssignees 2, removeAssignees 3 and the
  // grant of p1 4. An update stops at the first failure, so in the last step tried here the grant
  // of p2 and the search are not sent.
  const Case cases[] = {
      {"/api/v2/role/r1/addAssignees", "error trying to add assignees [u2] on role r1. server returned 500", 2},
      {"/api/v2/role/r1/removeAssignees", "error trying to remove assignees [u1] on role r1. server returned 500", 3},
      {"/api/v2/role/grant/p1", "error trying to grant permission p1 on role r1. server returned 500", 4},
      {kRolePath, "server returned 500", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProviderSession session;
    session.service.setDefaultAnswer(ok(storedRole()));
    session.service.enqueue(c.path == kRolePath ? "PUT" : "POST", c.path, failure(500, "Internal Server Error"));
    // u1 gives way to u2 and two permissions are set, so each step of the update has something to
    // send.
    json prior = roleState({{"assignees", {"u1"}}, {"permissions", {"p1", "p2"}}});
    json updated = session.update(kRole, prior, {{"name", "admin"}, {"permissions", {"p1", "p2"}}, {"assignees", {"u2"}}});
    ASSERT_EQ(errors(updated).size(), 1u);
    EXPECT_TRUE(errors(updated)[0].starts_with(c.message)) << errors(updated)[0];
    // The state before the update comes back whole, even where the PUT had already gone through.
    EXPECT_EQ(updated["new_state"], prior);
    EXPECT_EQ(session.requests().size(), c.sent);
  }
}

TEST(Role, ReadAndDeleteForgetARoleTheSearchNoLongerFinds) {
  ProviderSession session;
  // Three of the searches come before the DELETE, which is request 3 counted from 0; one more,
  // answered with an empty page, comes after it. That leaves the 500 for the read after the loop,
  // so a change in the number of searches would shift the answers that follow.
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array()));
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array()));
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole()})));
  session.service.enqueue("DELETE", kRolePath, ok(storedRole()));
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array()));
  session.service.enqueue("POST", "/api/v2/search/role", failure(500, "Internal Server Error"));
  for (const json& result :
       {session.read(kRole, roleState()), session.destroy(kRole, roleState()), session.destroy(kRole, roleState())}) {
    EXPECT_EQ(errors(result), std::vector<std::string>{});
    EXPECT_TRUE(result["new_state"].is_null());
  }
  EXPECT_EQ(session.requests()[3].method + " " + session.requests()[3].path, std::string("DELETE ") + kRolePath);

  // A failed search is not the same as an empty one: the error is reported and the role stays in
  // the state.
  json failed = session.read(kRole, roleState());
  ASSERT_EQ(errors(failed).size(), 1u);
  EXPECT_TRUE(errors(failed)[0].starts_with("server returned 500 Internal Server Error")) << errors(failed)[0];
  EXPECT_EQ(failed["new_state"], roleState());
}

TEST(Role, ImportStoresAllButTheAssignees) {
  ProviderSession session;
  // This one search is the only answer the import is given, and it holds no assignees, so they are
  // expected as null.
  session.service.enqueue("POST", "/api/v2/search/role", page(json::array({storedRole({"p1"})})));
  json imported = session.importState(kRole, "r1");
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  json expected = roleState({{"permissions", {"p1"}}});
  expected["assignees"] = nullptr;
  EXPECT_EQ(imported["state"], expected);
}

// ---- against the sandbox ----

TEST(Access, EachTypeLivesAWholeLifeAgainstTheSandbox) {
  // Nothing is queued here: the answers come from the sandbox. In each call the string after the
  // two configurations names the one attribute in which they differ.
  SandboxSession sandbox;
  json user = {{"email", "dev@example.com"}, {"permissions", {"dashboard_management"}}};
  sandbox.liveThrough(kUser, user, with(user, {{"permissions", {"alerts_management", "dashboard_management"}}}),
                      "permissions");
  json group = {{"name", "ops"}, {"description", "the ops team"}};
  sandbox.liveThrough(kGroup, group, with(group, {{"description", "on call"}}), "description",
                      SandboxSession::Vanished::Reported);
  json role = {{"name", "operators"}, {"description", "runs things"}, {"permissions", {"alerts_management"}}};
  sandbox.liveThrough(kRole, role, with(role, {{"description", "runs more"}}), "description");
}

TEST(Access, TheSandboxHasTheDefaultGroupAndRemembersAssignees) {
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json everyone = s.readDataSource(kDefaultGroup, json::object());
  ASSERT_EQ(errors(everyone), std::vector<std::string>{});
  std::string groupId = everyone["state"]["group_id"];

  // `assignees` takes a group's identifier and a user's address in one list.
  json role = {{"name", "viewers"}, {"assignees", {groupId, "dev@example.com"}}};
  json created = s.create(kRole, role);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json dropped = s.update(kRole, created["new_state"], with(role, {{"assignees", {groupId}}}));
  ASSERT_EQ(errors(dropped), std::vector<std::string>{});
  // Removing an assignee the role no longer has is refused by the service and passed over.
  json again = s.update(kRole, created["new_state"], with(role, {{"assignees", {groupId}}}));
  EXPECT_EQ(errors(again), std::vector<std::string>{});
  EXPECT_EQ(errors(s.destroy(kRole, again["new_state"])), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
