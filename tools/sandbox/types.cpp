#include "sandbox/types.hpp"

#include <algorithm>
#include <array>

namespace sandbox {
namespace {

constexpr std::array alertMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"creatorId", Stamp::User, Written::OnCreate},
    ServiceMember{"updaterId", Stamp::User, Written::OnChange},
    ServiceMember{"status", Stamp::Checking, Written::OnCreate},
};

constexpr std::array alertShapes{
    MemberShape{"tags", Shape::TagWrapper},
    MemberShape{"acl", Shape::AccessLists},
};

constexpr std::array derivedMetricMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"createUserId", Stamp::User, Written::OnCreate},
    ServiceMember{"updateUserId", Stamp::User, Written::OnChange},
};

constexpr std::array derivedMetricShapes{
    MemberShape{"tags", Shape::TagWrapper},
};

constexpr std::array targetMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"creatorId", Stamp::User, Written::OnCreate},
    ServiceMember{"updaterId", Stamp::User, Written::OnChange},
};

constexpr std::array<MemberShape, 0> targetShapes{};

// Users, groups and roles have no wrapped members.
constexpr std::array<MemberShape, 0> accessShapes{};

constexpr std::array userMembers{
    ServiceMember{"customer", Stamp::Customer, Written::OnCreate},
};

// Users join a group through their own "userGroups", or through the group's addUsers.
constexpr std::array userGroupMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"customer", Stamp::Customer, Written::OnCreate},
    ServiceMember{"users", Stamp::NoMembers, Written::OnCreate},
};

// Assignees change through addAssignees and removeAssignees only.
constexpr std::array roleMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"lastUpdatedMs", Stamp::Now, Written::OnChange},
    ServiceMember{"lastUpdatedAccountId", Stamp::User, Written::OnChange},
    ServiceMember{"customer", Stamp::Customer, Written::OnCreate},
    ServiceMember{"assignees", Stamp::NoMembers, Written::OnCreate},
};

constexpr std::array types{
    TypeSpec{"/api/v2/alert", "alert", "", alertMembers, alertShapes, true, true},
    TypeSpec{"/api/v2/derivedmetric", "derivedmetric", "", derivedMetricMembers, derivedMetricShapes, true, false},
    TypeSpec{"/api/v2/notificant", "notificant", "", targetMembers, targetShapes, false, false},
    // External links carry the same service members as alert targets.
    TypeSpec{"/api/v2/extlink", "extlink", "", targetMembers, targetShapes, false, false},
    // A user is named by the e-mail address; access.cpp serves what differs.
    TypeSpec{"/api/v2/user", "user", "identifier", userMembers, accessShapes, false, false},
    TypeSpec{"/api/v2/usergroup", "usergroup", "", userGroupMembers, accessShapes, false, false},
    TypeSpec{"/api/v2/role", "role", "", roleMembers, accessShapes, false, false},
    // Cloud integrations too, with a trash.
    TypeSpec{"/api/v2/cloudintegration", "cloudintegration", "", targetMembers, targetShapes, true, false},
    // Served by routes of their own (aws_external_ids.cpp), and kept here like any object.
    TypeSpec{"/api/v2/cloudintegration/awsExternalId", "awsExternalId", "", {}, {}, false, false},
    // A dashboard is named by its URL name, carries the service members of alert targets and
    // the shapes of alerts; what else it has is in dashboards.cpp.
    TypeSpec{"/api/v2/dashboard", "dashboard", "url", targetMembers, alertShapes, true, true},
};

// The one user every token stands for.
constexpr std::string_view sandboxUser = "sandbox@localhost";
constexpr std::string_view sandboxCustomer = "sandbox";

bool isTextList(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

// An optional member of a wrapper object: absent, null or a list of texts.
bool holdsTextListOrNothing(const Json& wrapper, std::string_view key) {
  auto member = wrapper.find(key);
  return member == wrapper.end() || member->is_null() || isTextList(*member);
}

bool fitsTagWrapper(const Json& value) { return value.is_object() && holdsTextListOrNothing(value, "customerTags"); }

bool fitsAccessLists(const Json& value) {
  return value.is_object() && holdsTextListOrNothing(value, "canView") && holdsTextListOrNothing(value, "canModify");
}

struct ShapeRule {
  Shape shape;
  std::string_view expected;
  bool (*fits)(const Json& value);
};

constexpr std::array shapeRules{
    ShapeRule{Shape::TagWrapper, "an object with a list of texts \"customerTags\"", fitsTagWrapper},
    ShapeRule{Shape::AccessLists, "an object with lists of texts \"canView\" and \"canModify\"", fitsAccessLists},
};

const ShapeRule& ruleOf(Shape shape) {
  return *std::find_if(shapeRules.begin(), shapeRules.end(),
                       [&](const ShapeRule& rule) { return rule.shape == shape; });
}

}  // namespace

std::span<const TypeSpec> objectTypes() { return types; }

Answer<void> checkShapes(const TypeSpec& type, const Json& object) {
  for (const MemberShape& member : type.shapes) {
    auto value = object.find(member.key);
    if (value == object.end() || value->is_null()) continue;
    const ShapeRule& rule = ruleOf(member.shape);
    if (!rule.fits(*value)) return refuse(400, "member \"%s\" must be %s", member.key, rule.expected);
  }
  return {};
}

Json stampValue(Stamp stamp, std::int64_t nowMillis) {
  switch (stamp) {
    case Stamp::Now: return nowMillis;
    case Stamp::User: return sandboxUser;
    case Stamp::Checking: return Json::array({"CHECKING"});
    case Stamp::Customer: return sandboxCustomer;
    case Stamp::NoMembers: return Json::array();
  }
  return nullptr;
}

}  // namespace sandbox
