#pragma once

// A user group and its service.
//
//   UserGroups groups(client);
//   groups.Create(group);              // POST /api/v2/usergroup
//   groups.AddUsers(group.ID, users);  // POST /api/v2/usergroup/{id}/addUsers

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/role.hpp"
#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

// What the service lets change of a group. Every flag is always written.
struct UserGroupPropertiesDTO {
  bool NameEditable = false;
  bool PermissionsEditable = false;
  bool UsersEditable = false;
  bool RolesEditable = false;
};
constexpr auto jsonFields(json::Tag<UserGroupPropertiesDTO>) {
  using P = UserGroupPropertiesDTO;
  return json::fields(json::field("nameEditable", &P::NameEditable, json::Always),
                      json::field("permissionsEditable", &P::PermissionsEditable, json::Always),
                      json::field("usersEditable", &P::UsersEditable, json::Always),
                      json::field("rolesEditable", &P::RolesEditable, json::Always));
}

struct UserGroup {
  std::optional<std::string> ID{};
  std::string Name{};
  std::string Customer{};
  std::vector<Role> Roles{};
  std::vector<std::string> Users{};
  std::int64_t UserCount = 0;
  UserGroupPropertiesDTO Properties{};
  std::string Description{};
  std::int64_t CreatedEpochMillis = 0;
};
// "Roles" is the service's own spelling, capital included, and is never left out; an
// answer's "roles" fills it all the same, since keys match without regard to case.
constexpr auto jsonFields(json::Tag<UserGroup>) {
  using G = UserGroup;
  return json::fields(json::field("id", &G::ID, json::OmitEmpty), json::field("name", &G::Name, json::OmitEmpty),
                      json::field("customer", &G::Customer, json::OmitEmpty),
                      json::field("Roles", &G::Roles, json::NullWhenEmpty),
                      json::field("users", &G::Users, json::OmitEmpty),
                      json::field("userCount", &G::UserCount, json::OmitEmpty),
                      json::field("properties", &G::Properties, json::Always),
                      json::field("description", &G::Description, json::OmitEmpty),
                      json::field("createdEpochMillis", &G::CreatedEpochMillis, json::OmitEmpty));
}

namespace detail {
// Create needs a Name.
Status checkUserGroup(const UserGroup& group);
}  // namespace detail

// The user group service: "/api/v2/usergroup", without a trash. Get, Update and Delete
// refuse an empty or absent ID; a Delete leaves it the empty text.
inline constexpr ServiceSpec kUserGroupService{.id = &UserGroup::ID,
                                               .basePath = "/api/v2/usergroup",
                                               .searchType = "usergroup",
                                               .getRefusal = "usergroup ID field is not set",
                                               .changeRefusal = "usergroup ID must be specified",
                                               .createCheck = detail::checkUserGroup};

class UserGroups : public ObjectService<kUserGroupService> {
 public:
  using ObjectService::ObjectService;

  // Whatever the service answers is read and dropped; only sending and reading can fail.
  Status AddUsers(const std::optional<std::string>& id, const std::vector<std::string>& users) const;
  Status RemoveUsers(const std::optional<std::string>& id, const std::vector<std::string>& users) const;

 private:
  Status updateUserGroupUsers(const std::vector<std::string>& users, const std::optional<std::string>& id,
                              std::string_view operation) const;
};

}  // namespace orvant
