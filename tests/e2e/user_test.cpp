// What is special to users: the create request of its own with the mail flag, permissions and
// groups under their service keys, and the e-mail address as one path segment.
#include <gtest/gtest.h>

#include "provider_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kType = "orvant_user";

// The id is put into the JSON as it stands, without escaping, so it must hold no quote or
// backslash.
std::string searchById(const std::string& id) {
  return R"(POST /api/v2/search/user {"query":[{"key":"id","value":")" + id +
         R"(","matchingMethod":"EXACT"}],"limit":100,"offset":0})";
}

TEST(User, CreateSendsTheAddressAndMailsTheUserThenStoresWhatTheServiceReports) {
  struct Case {
    json config;
    std::string body;
  };
  // Permissions travel as "groups" and are left out when not configured, while "userGroups" is
  // sent as null. The second case gives p2 before p1 and expects them sorted in the body.
  const Case cases[] = {
      {{{"email", "a@x"}}, R"({"emailAddress":"a@x","userGroups":null})"},
      {{{"email", "a@x"}, {"permissions", {"p2", "p1"}}, {"user_groups", {"g1", "g2"}}},
       R"({"emailAddress":"a@x","groups":["p1","p2"],"userGroups":["g1","g2"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ProviderSession session;
    // The answer to the create holds only the identifier, so the other values in the state have to
    // come from the search.
    session.service.enqueue("POST", "/api/v2/user", ok({{"identifier", "a@x"}}));
    // A group without an identifier names no membership and is not stored.
    session.service.enqueue("POST", "/api/v2/search/user", page(R"([{"identifier":"a@x","customer":"c","groups":["p"],
                                      "userGroups":[{"id":"g1","name":"G"},{"name":"nameless"}]}])"_json));
    json created = session.create(kType, c.config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    // The state follows the search and not the configuration: the second case asks for p1 and p2
    // but stores p, the one permission the service reports.
    EXPECT_EQ(
        created["new_state"],
        json({{"id", "a@x"}, {"email", "a@x"}, {"permissions", {"p"}}, {"user_groups", {"g1"}}, {"customer", "c"}}));
    EXPECT_EQ(sequence(session.requests()),
              (std::vector<std::string>{"POST /api/v2/user?sendEmail=true " + c.body, searchById("a@x")}));
  }
}

TEST(User, AnEmptyAddressIsRefusedBeforeAnythingIsSent) {
  ProviderSession session;
  // No answers are queued, as the check has to come before the first request.
  json empty = session.create(kType, {{"email", ""}});
  EXPECT_EQ(errors(empty),
            std::vector<std::string>{"failed to create new user, a valid email address must be specified"});
  EXPECT_TRUE(empty["new_state"].is_null());
  EXPECT_TRUE(session.requests().empty());
}

TEST(User, UpdateAndDeleteNameTheUserByOnePathSegment) {
  ProviderSession session;
  // Holds the characters that would end a path segment or start a query or fragment. In the path
  // they become %2F, %3F and %23 while the @ stays; in JSON bodies the address is written
  // unchanged.
  const std::string id = "a/b?c#d@x";
  json prior = {{"id", id}, {"email", id}, {"permissions", json::array()}, {"user_groups", {"g1"}}, {"customer", "c"}};
  // The groups are plain strings here, where the create test has objects with an id; both forms
  // must be understood.
  json found = R"([{"identifier":"a/b?c#d@x","customer":"c","lastSuccessfulLogin":7,"groups":["old"],
                    "userGroups":["g1"]}])"_json;
  // Three searches are made: one before the PUT to fetch the stored user, one after it to read the
  // result back, and one before the DELETE.
  for (int search = 0; search < 3; ++search) session.service.enqueue("POST", "/api/v2/search/user", page(found));
  // Answers with the bare user, not inside the envelope that `ok` puts around a response.
  session.service.enqueue("PUT", "/api/v2/user/a%2Fb%3Fc%23d@x", {200, "OK", found[0].dump()});
  session.service.enqueue("DELETE", "/api/v2/user/a%2Fb%3Fc%23d@x", ok(nullptr));

  // user_groups is computed: left out, the stored groups are sent again, and the fields the
  // service keeps travel back as the search found them.
  json updated = session.update(kType, prior, {{"email", id}, {"permissions", {"p"}}});
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json deleted = session.destroy(kType, updated["new_state"]);
  ASSERT_EQ(errors(deleted), std::vector<std::string>{});
  EXPECT_TRUE(deleted["new_state"].is_null());
  // The configured permission p replaces the stored "old" in the body, while lastSuccessfulLogin
  // goes back with the 7 the search returned.
  EXPECT_EQ(sequence(session.requests()),
            (std::vector<std::string>{searchById(id),
                                      R"(PUT /api/v2/user/a%2Fb%3Fc%23d@x {"identifier":"a/b?c#d@x","customer":"c",)"
                                      R"("lastSuccessfulLogin":7,"groups":["p"],"userGroups":["g1"]})",
                                      searchById(id), searchById(id), "DELETE /api/v2/user/a%2Fb%3Fc%23d@x"}));
}

TEST(User, ChangingTheAddressReplacesTheUser) {
  ProviderSession session;
  json prior = {{"id", "a@x"},
                {"email", "a@x"},
                {"permissions", json::array()},
                {"user_groups", json::array()},
                {"customer", "c"}};
  // A plan alone is enough, as it already names the attributes that force a replacement. The
  // expected value is a list of paths, each itself an array, hence `[["email"]]`; the attributes
  // missing from the configuration must not appear in it.
  json planned = session.plan(kType, prior, {{"email", "b@x"}});
  EXPECT_EQ(planned["requires_replace"], json::array({json::array({"email"})})) << planned.dump();
}

}  // namespace
}  // namespace e2e
