// The access resources' callbacks without the binary: the record converters, the default
// group's time-stamp identifier under a given clock, and a role the service answers 406 for,
// with the client's back-off sleeps skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "provider/data_source_default_user_group.hpp"
#include "provider/provider.hpp"
#include "provider/resource_role.hpp"
#include "provider/resource_user.hpp"
#include "provider/resources.hpp"
#include "support/fake_service.hpp"

namespace provider {
namespace {

using namespace std::chrono;
using plugin::Value;

// Static, so the schema outlives each handle built over it.
const plugin::Schema& userSchema() {
  static const plugin::Schema s = plugin::withIdAttribute(resourceUser().schema);
  return s;
}

// Both converters accept either record type and report any other by its type name in an error.
TEST(UserConverters, FillEitherUserRecordAndRefuseAnyOther) {
  plugin::ResourceHandle d(userSchema(), Value(),
                           Value::map({{"email", "a@x"},
                                       {"permissions", Value::set({"p2", "p1"})},
                                       {"user_groups", Value::set({"g2", "g1"})}}));
  orvant::NewUserRequest request;
  // The user starts with a permission and a group of its own, so the check below shows that the
  // converters replace lists rather than add to them.
  orvant::User user{.Permissions = {"old"}, .Groups = {{orvant::UserGroup{.ID = "g0", .Name = "zero"}}}};
  ASSERT_TRUE(resourceDecodeUserPermissions(d, request));
  ASSERT_TRUE(decodeUserGroups(d, request));
  ASSERT_TRUE(resourceDecodeUserPermissions(d, user));
  ASSERT_TRUE(decodeUserGroups(d, user));
  // The sets were given in reverse and come out sorted, and each group is written as its bare ID.
  // The address stays empty because neither converter fills it.
  EXPECT_EQ(json::encode(request).value(), R"({"emailAddress":"","groups":["p1","p2"],"userGroups":["g1","g2"]})");
  EXPECT_EQ(json::encode(user).value(), R"({"identifier":null,"groups":["p1","p2"],"userGroups":["g1","g2"]})");

  orvant::UserGroup other;
  EXPECT_EQ(resourceDecodeUserPermissions(d, other).error().message,
            "unknown type attempted to cast orvant::UserGroup");
  EXPECT_EQ(decodeUserGroups(d, other).error().message, "unknown type attempted to cast orvant::UserGroup");

  // The user still holds the lists from above, so unset attributes must clear them: "groups" then
  // disappears from the JSON while "userGroups" is written as null.
  plugin::ResourceHandle unset(userSchema(), Value(), Value::map({{"email", "a@x"}}));
  ASSERT_TRUE(resourceDecodeUserPermissions(unset, user));
  ASSERT_TRUE(decodeUserGroups(unset, user));
  EXPECT_EQ(json::encode(user).value(), R"({"identifier":null,"userGroups":null})");
}

TEST(DefaultUserGroupStamp, IsTheUtcTimeWithTheFractionWithoutTrailingZeros) {
  const sys_days day = 2024y / March / 5;
  // 120ms gives ".12", 1ns keeps its eight leading zeros, and a whole second has no point at all.
  // The 1ns case compiles only where system_clock counts in nanoseconds.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {day + 7h + 8min + 9s, "2024-03-05 07:08:09 +0000 UTC"},
      {day + 23h + 59min + 59s + 120ms, "2024-03-05 23:59:59.12 +0000 UTC"},
      {day + 1ns, "2024-03-05 00:00:00.000000001 +0000 UTC"},
      {sys_days(1999y / December / 31) + 123456789ns, "1999-12-31 00:00:00.123456789 +0000 UTC"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(utcTimestamp(time), text);
}

class AccessCallbacks : public testing::Test {
 protected:
  // The certificate variable is set before the client is made, and Sleep is replaced before the
  // client is moved into the meta value that the callbacks receive.
  AccessCallbacks() {
    ::setenv("SSL_CERT_FILE", service.certificateFile().c_str(), 1);
    auto client = orvant::NewClient({.Address = service.address(), .Token = "t"}).value();
    client.Sleep = [](milliseconds) {};
    meta = plugin::Meta::of(orvantClient{std::move(client)});
  }
  // The variable belongs to the whole process, so it is removed before other tests run.
  ~AccessCallbacks() override { ::unsetenv("SSL_CERT_FILE"); }

  // Declared before meta, so it is destroyed after it and the service outlives the client.
  test_support::FakeService service;
  plugin::Meta meta;
};

TEST_F(AccessCallbacks, TheDefaultGroupIsStampedWithTheGivenClock) {
  auto definition = dataSourceDefaultUserGroup([] { return sys_days(2024y / March / 5) + 1h + 500ms; });
  const plugin::Schema schema = plugin::withIdAttribute(definition.schema);
  // A single page with moreItems false, so one answer is enough. The group's own ID goes to
  // "group_id", while the handle's ID is the time stamp.
  service.enqueue("POST", "/api/v2/search/usergroup",
                  {200, "OK", R"({"response":{"items":[{"id":"g-all","name":"Everyone"}],"moreItems":false}})"});
  plugin::ResourceHandle d(schema, Value(), Value::map({}));
  ASSERT_TRUE(definition.read(d, meta));
  EXPECT_EQ(d.id(), "2024-03-05 01:00:00.5 +0000 UTC");
  EXPECT_EQ(d.value("group_id"), Value("g-all"));
}

TEST_F(AccessCallbacks, ARoleTheServiceAnswers406ForIsGone) {
  const plugin::Schema schema = plugin::withIdAttribute(resourceRole().schema);
  // Throttling answers 406 too: the client retries it ten times before giving up.
  service.setDefaultAnswer({406, "Not Acceptable", R"({"status":{"code":406}})"});
  const Value state = Value::map({{"id", "r1"}, {"name", "admin"}});
  // Both callbacks must succeed and assign an empty ID, which is distinct from assigning none.
  for (auto callback : {resourceRoleRead, resourceRoleDelete}) {
    plugin::ResourceHandle d(schema, state, state);
    ASSERT_TRUE(callback(d, meta));
    EXPECT_EQ(d.assignedId(), std::optional<std::string>(""));
  }
  // Two callbacks, each with one first request and ten retries: 2 * 11 = 22. All of them go to the
  // search path, so the delete callback stops at its lookup and sends no delete request.
  EXPECT_EQ(service.requests().size(), 22u);
  for (const auto& request : service.requests()) EXPECT_EQ(request.path, "/api/v2/search/role");
}

}  // namespace
}  // namespace provider
