/*
 * Checks how access lists are sent for an entity and how an object's own lists are written and
 * read. The sending tests give the fake service one answer and then look at the recorded request
 * or the returned error. Success is an empty answer, so a reply with content counts as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/access_control_lists.hpp"
#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;

// The entity's identifier goes in the body, where its slash needs no escaping, and the path is the
// given base plus /acl/set. An empty list is left out, not sent as [].
TEST(ACL, SendsOneEntryWithOnlyTheListsThatHaveMembers) {
  struct Case {
    std::vector<std::string> canView;
    std::vector<std::string> canModify;
    std::string body;
  };
  const Case cases[] = {
      {{}, {}, R"([{"entityId":"a/1"}])"},
      {{"u1", "g1"}, {}, R"([{"entityId":"a/1","viewAcl":["u1","g1"]}])"},
      {{"u1"}, {"u2"}, R"([{"entityId":"a/1","viewAcl":["u1"],"modifyAcl":["u2"]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RecordingOrvanter service({""});
    ASSERT_TRUE(orvant::putEntityACL("a/1", c.canView, c.canModify, "/api/v2/alert", service));
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].method, "PUT");
    EXPECT_EQ(service.sent[0].path, "/api/v2/alert/acl/set");
    EXPECT_EQ(service.sent[0].params, std::nullopt);
    EXPECT_EQ(service.sent[0].body, c.body);
  }
}

// Even {} or a single space is refused, and the message quotes it as received. A failure of the
// exchange itself comes back with its text unchanged.
TEST(ACL, TakesOnlyAnEmptyAnswerAsSuccess) {
  struct Case {
    orvant::Result<std::string> answer;
    std::string error;
  };
  const Case cases[] = {
      {"{}", "expected no response, got {}"},
      {R"({"status":"OK"})", R"(expected no response, got {"status":"OK"})"},
      {" ", "expected no response, got  "},
      {base::fail("server returned 403 Forbidden\n\n"), "server returned 403 Forbidden\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RecordingOrvanter service({c.answer});
    auto set = orvant::putEntityACL("a1", {"u1"}, {}, "/api/v2/dashboard", service);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, c.error);
  }
}

TEST(ACL, RefusesAnEmptyIdentifierWithoutSending) {
  // The prepared answer would count as success, so the error can only come from the check on the
  // identifier.
  RecordingOrvanter service({""});
  auto set = orvant::putEntityACL("", {"u1"}, {"u2"}, "/api/v2/alert", service);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, "id must not be empty");
  EXPECT_TRUE(service.sent.empty());
}

// An unset list and an empty one are written alike, by leaving the member out; null is read back
// as unset.
TEST(ACL, WritesAnObjectsListsOnlyWhenTheyHaveMembers) {
  EXPECT_EQ(json::encode(orvant::AccessControlList{}), "{}");
  EXPECT_EQ(json::encode(orvant::AccessControlList{std::vector<std::string>{}, std::vector<std::string>{"g"}}),
            R"({"canModify":["g"]})");
  orvant::AccessControlList read;
  ASSERT_TRUE(json::decode(R"({"canView":["u"],"canModify":null})", read));
  EXPECT_EQ(read.CanView, std::vector<std::string>{"u"});
  EXPECT_EQ(read.CanModify, std::nullopt);
}

}  // namespace
