#pragma once

// A role: a named set of permissions assigned to users and user groups (its assignees).
//
//   Roles roles(client);
//   roles.Create(role);                       // POST /api/v2/role
//   roles.AddAssignees({"u1", "g1"}, role);   // POST /api/v2/role/{id}/addAssignees
//   roles.GrantPermission("p", {role});       // POST /api/v2/role/grant/p

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

struct UserGroup;

struct Role {
  std::string ID{};
  std::int64_t CreatedEpochMillis = 0;
  std::int64_t LastUpdatedMs = 0;
  std::optional<std::vector<UserGroup>> SampleLinkedGroups{};
  std::optional<std::vector<std::string>> SampleLinkedAccounts{};
  std::int64_t LinkedGroupsCount = 0;
  std::int64_t LinkedAccountsCount = 0;
  std::string Customer{};
  std::string LastUpdatedAccountId{};
  std::string Name{};
  std::vector<std::string> Permissions{};
  std::string Description{};
};
// "id" goes out even before the service has made one, as "".
constexpr auto jsonFields(json::Tag<Role>) {
  using R = Role;
  return json::fields(json::field("id", &R::ID, json::Always),
                      json::field("createdEpochMillis", &R::CreatedEpochMillis, json::OmitEmpty),
                      json::field("lastUpdatedMs", &R::LastUpdatedMs, json::OmitEmpty),
                      json::field("sampleLinkedGroups", &R::SampleLinkedGroups, json::OmitEmpty),
                      json::field("sampleLinkedAccounts", &R::SampleLinkedAccounts, json::OmitEmpty),
                      json::field("linkedGroupsCount", &R::LinkedGroupsCount, json::OmitEmpty),
                      json::field("linkedAccountsCount", &R::LinkedAccountsCount, json::OmitEmpty),
                      json::field("customer", &R::Customer, json::OmitEmpty),
                      json::field("lastUpdatedAccountId", &R::LastUpdatedAccountId, json::OmitEmpty),
                      json::field("name", &R::Name, json::Always),
                      json::field("permissions", &R::Permissions, json::OmitEmpty),
                      json::field("description", &R::Description, json::OmitEmpty));
}

namespace detail {
// Create needs a Name.
Status checkRole(const Role& role);
}  // namespace detail

// The role service: "/api/v2/role", without a trash. Get, Update and Delete refuse an empty
// ID; a Delete leaves it as it was.
inline constexpr ServiceSpec kRoleService{.id = &Role::ID,
                                          .basePath = "/api/v2/role",
                                          .searchType = "role",
                                          .getRefusal = "the ID field must be specified",
                                          .changeRefusal = "the ID field must be specified",
                                          .afterDelete = Cleared::Kept,
                                          .createCheck = detail::checkRole};

class Roles : public ObjectService<kRoleService> {
 public:
  using ObjectService::ObjectService;

  // Assignees are identifiers of users and user groups; the answer fills the role.
  Status AddAssignees(const std::vector<std::string>& assignees, Role& role) const;
  Status RemoveAssignees(const std::vector<std::string>& assignees, Role& role) const;

  // Act on several roles at once. The answer must be JSON, and changes none of the roles.
  Status GrantPermission(std::string_view permission, const std::vector<Role>& roles) const;
  Status RevokePermission(std::string_view permission, const std::vector<Role>& roles) const;

 private:
  Status changeAssignees(std::string_view operation, const std::vector<std::string>& assignees, Role& role) const;
  Status changePermission(std::string_view operation, std::string_view permission,
                          const std::vector<Role>& roles) const;
};

}  // namespace orvant

// A role holds user groups and a user group holds roles; whoever includes one can write both.
#include "client/usergroup.hpp"  // IWYU pragma: export
