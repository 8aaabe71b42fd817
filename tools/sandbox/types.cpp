/*
 * Holds the constant table of object kinds the sandbox serves and the functions that read it. A
 * row ties a kind's paths to the members the service stamps, the forms it insists on and its entry
 * on the page. objectTypes hands out the rows, and pageTypes turns those with a page key into
 * JSON. checkShapes takes a row's shapes through a second table of rules, and stampValue makes the
 * value for a stamp that a row names. Nothing here changes at run time, so the functions need no
 * lock and no order of calls.
 */
#include "sandbox/types.hpp"

#include <algorithm>
#include <array>

#include "client/alert.hpp"
#include "client/cloud_integration.hpp"
#include "client/dashboard.hpp"
#include "client/derivedmetric.hpp"
#include "client/externallinks.hpp"
#include "client/role.hpp"
#include "client/target.hpp"
#include "client/user.hpp"
#include "client/usergroup.hpp"

namespace sandbox {
namespace {

// The key is the member's name in the stored object; the stamp picks the value that stampValue
// makes for it.
constexpr std::array alertMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"creatorId", Stamp::User, Written::OnCreate},
    ServiceMember{"updaterId", Stamp::User, Written::OnChange},
    ServiceMember{"status", Stamp::Checking, Written::OnCreate},
};

// Dashboards use this list too, so a shape added here is also required of them.
constexpr std::array alertShapes{
    MemberShape{"tags", Shape::TagWrapper},
    MemberShape{"acl", Shape::AccessLists},
};

// The user stamps go under "createUserId" and "updateUserId" here, where alerts have "creatorId"
// and "updaterId", so the two kinds can't share a list.
constexpr std::array derivedMetricMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"createUserId", Stamp::User, Written::OnCreate},
    ServiceMember{"updateUserId", Stamp::User, Written::OnChange},
};

// No "acl" row: checkShapes lets that member of a derived metric through in whatever form it
// comes.
constexpr std::array derivedMetricShapes{
    MemberShape{"tags", Shape::TagWrapper},
};

// Shared by four rows of the table below: alert targets, external links, cloud integrations and
// dashboards. A member that only one of them needs calls for a list of its own.
constexpr std::array targetMembers{
    ServiceMember{"createdEpochMillis", Stamp::Now, Written::OnCreate},
    ServiceMember{"updatedEpochMillis", Stamp::Now, Written::OnChange},
    ServiceMember{"creatorId", Stamp::User, Written::OnCreate},
    ServiceMember{"updaterId", Stamp::User, Written::OnChange},
};

// A user carries no time or user stamps.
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

// The array's length follows from its rows, so a new row needs no count. Initializers must keep
// the order of TypeSpec's fields, and those left out take the defaults there: no trash, no access
// list route, an id made by the service. The rows point into the member and shape arrays above,
// which must therefore be static constants. The order of rows is also the order in pageTypes.
constexpr std::array types{
    TypeSpec{.basePath = orvant::kAlertService.basePath,
             .searchType = orvant::kAlertService.searchType,
             .serviceMembers = alertMembers,
             .shapes = alertShapes,
             .hasTrash = true,
             .hasAclSet = true,
             .page = {.key = "alert", .title = "Alerts", .detail = "severity", .otherwise = "threshold"}},
    TypeSpec{.basePath = orvant::kDerivedMetricService.basePath,
             .searchType = orvant::kDerivedMetricService.searchType,
             .serviceMembers = derivedMetricMembers,
             .shapes = derivedMetricShapes,
             .hasTrash = true,
             .page = {.key = "derived_metric", .title = "Derived metrics", .detail = "query"}},
    TypeSpec{.basePath = orvant::kTargetService.basePath,
             .searchType = orvant::kTargetService.searchType,
             .serviceMembers = targetMembers,
             .page = {.key = "alert_target", .title = "Alert targets", .name = "title", .detail = "method"}},
    // External links carry the same service members as alert targets.
    TypeSpec{.basePath = orvant::kExternalLinkService.basePath,
             .searchType = orvant::kExternalLinkService.searchType,
             .serviceMembers = targetMembers,
             .page = {.key = "external_link", .title = "External links", .detail = "description"}},
    // A user is named by the e-mail address; access.cpp serves what differs.
    TypeSpec{.basePath = orvant::kUserService.basePath,
             .searchType = orvant::kUserService.searchType,
             .idMember = "identifier",
             .serviceMembers = userMembers,
             .page = {.key = "user", .title = "Users", .name = "identifier"}},
    TypeSpec{.basePath = orvant::kUserGroupService.basePath,
             .searchType = orvant::kUserGroupService.searchType,
             .serviceMembers = userGroupMembers,
             .page = {.key = "user_group", .title = "User groups", .detail = "description"}},
    TypeSpec{.basePath = orvant::kRoleService.basePath,
             .searchType = orvant::kRoleService.searchType,
             .serviceMembers = roleMembers,
             .page = {.key = "role", .title = "Roles", .detail = "permissions"}},
    // Cloud integrations too, with a trash.
    TypeSpec{.basePath = orvant::kCloudIntegrationService.basePath,
             .searchType = orvant::kCloudIntegrationService.searchType,
             .serviceMembers = targetMembers,
             .hasTrash = true,
             .page = {.key = "cloud_integration",
                      .title = "Cloud integrations",
                      .detail = "service",
                      .otherwise = "other",
                      .grouped = true}},
    // Served by routes of their own (aws_external_ids.cpp), and kept here like any object.
    TypeSpec{.basePath = "/api/v2/cloudintegration/awsExternalId", .searchType = "awsExternalId"},
    // A dashboard is named by its URL name, carries the service members of alert targets and
    // the shapes of alerts; what else it has is in dashboards.cpp.
    TypeSpec{.basePath = orvant::kDashboardService.basePath,
             .searchType = orvant::kDashboardService.searchType,
             .idMember = "url",
             .serviceMembers = targetMembers,
             .shapes = alertShapes,
             .hasTrash = true,
             .hasAclSet = true,
             .page = {.key = "dashboard", .title = "Dashboards", .detail = "url"}},
};

// The one user every token stands for.
constexpr std::string_view sandboxUser = "sandbox@localhost";
// Goes into the "customer" member of users, user groups and roles.
constexpr std::string_view sandboxCustomer = "sandbox";

// An empty list passes; a single item of another type, as in ["a", 1], fails the whole list.
bool isTextList(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

// An optional member of a wrapper object: absent, null or a list of texts.
bool holdsTextListOrNothing(const Json& wrapper, std::string_view key) {
  // The end test must come first, since an absent member has no value to look at.
  auto member = wrapper.find(key);
  return member == wrapper.end() || member->is_null() || isTextList(*member);
}

// The object test comes before the lookup, so that a bare list such as ["a"] is refused and not
// taken for a wrapper without the member. {} and {"customerTags": null} both fit. Other members of
// the wrapper are not looked at.
bool fitsTagWrapper(const Json& value) { return value.is_object() && holdsTextListOrNothing(value, "customerTags"); }

bool fitsAccessLists(const Json& value) {
  return value.is_object() && holdsTextListOrNothing(value, "canView") && holdsTextListOrNothing(value, "canModify");
}

// Ties a shape to its test and to the words that complete the refusal "member ... must be ...", so
// `expected` has to read well after "must be".
struct ShapeRule {
  Shape shape;
  std::string_view expected;
  bool (*fits)(const Json& value);
};

// Needs one row for each value of Shape, because ruleOf relies on finding one.
constexpr std::array shapeRules{
    ShapeRule{Shape::TagWrapper, "an object with a list of texts \"customerTags\"", fitsTagWrapper},
    ShapeRule{Shape::AccessLists, "an object with lists of texts \"canView\" and \"canModify\"", fitsAccessLists},
};

// Dereferences the search result without a test for the end: the shape must have a row in
// shapeRules.
const ShapeRule& ruleOf(Shape shape) {
  return *std::find_if(shapeRules.begin(), shapeRules.end(),
                       [&](const ShapeRule& rule) { return rule.shape == shape; });
}

}  // namespace

// The span views a static table, so callers may keep it, and references to its rows, for the whole
// run.
std::span<const TypeSpec> objectTypes() { return types; }

// Builds the list anew at each call, in table order.
Json pageTypes() {
  Json listed = Json::array();
  for (const TypeSpec& type : types) {
    const PageEntry& page = type.page;
    // A kind without a page key, such as "awsExternalId", is served but not listed.
    if (page.key.empty()) continue;
    // Defaults are sent as they are, so the page gets all eight members for each kind. Roles, for
    // example, give "name": "name", "detail": "permissions", "otherwise": "" and "grouped": false.
    listed.push_back({{"key", page.key},
                      {"title", page.title},
                      {"base", type.basePath},
                      {"search", type.searchType},
                      {"name", page.name},
                      {"detail", page.detail},
                      {"otherwise", page.otherwise},
                      {"grouped", page.grouped}});
  }
  return listed;
}

// Stops at the first member that doesn't fit, in the order of the kind's shapes. A kind without
// shapes accepts any object. For an alert, "tags": {"customerTags": ["a", 1]} gives a 400 that
// names "tags".
Answer<void> checkShapes(const TypeSpec& type, const Json& object) {
  for (const MemberShape& member : type.shapes) {
    auto value = object.find(member.key);
    // Absent and null both count as not given, so neither is refused here.
    if (value == object.end() || value->is_null()) continue;
    const ShapeRule& rule = ruleOf(member.shape);
    if (!rule.fits(*value)) return refuse(400, "member \"%s\" must be %s", member.key, rule.expected);
  }
  return {};
}

// Only Stamp::Now uses nowMillis; stamps made with the same nowMillis therefore carry equal times.
Json stampValue(Stamp stamp, std::int64_t nowMillis) {
  switch (stamp) {
    case Stamp::Now: return nowMillis;
    case Stamp::User: return sandboxUser;
    // A list with one text, not a bare text.
    case Stamp::Checking: return Json::array({"CHECKING"});
    case Stamp::Customer: return sandboxCustomer;
    // An empty list and not null, so that the member is a list from the start.
    case Stamp::NoMembers: return Json::array();
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets the
  // compiler warn when a new Stamp has no case.
  return nullptr;
}

}  // namespace sandbox
