/*
 * Sends the role requests that go beyond create, read, update and delete: changing one role's
 * assignees, and granting or revoking a permission for several roles. The public methods pick the
 * operation word; two private helpers check the identifiers, build the path and POST a JSON list
 * of texts. A refused argument ends the call before a request is sent.
 */
#include "client/role.hpp"

#include "client/common.hpp"

namespace orvant {

namespace {

constexpr std::string_view kRefusal = "the ID field must be specified";

// "/api/v2/role/{first}/{second}", the callers encoding what must stay one segment.
std::string rolePath(std::string_view first, std::string_view second) {
  return base::format("%s/%s/%s", kRoleService.basePath, first, second);
}

}  // namespace

namespace detail {

// Create runs this through kRoleService.createCheck before it sends anything; Update does not.
Status checkRole(const Role& role) {
  if (role.Name.empty()) return base::fail("name must be specified while creating a role");
  return {};
}

}  // namespace detail

Status Roles::AddAssignees(const std::vector<std::string>& assignees, Role& role) const {
  return changeAssignees("addAssignees", assignees, role);
}

Status Roles::RemoveAssignees(const std::vector<std::string>& assignees, Role& role) const {
  return changeAssignees("removeAssignees", assignees, role);
}

Status Roles::GrantPermission(std::string_view permission, const std::vector<Role>& roles) const {
  return changePermission("grant", permission, roles);
}

Status Roles::RevokePermission(std::string_view permission, const std::vector<Role>& roles) const {
  return changePermission("revoke", permission, roles);
}

Status Roles::changeAssignees(std::string_view operation, const std::vector<std::string>& assignees, Role& role) const {
  // An empty ID would leave an empty path segment, as in "/api/v2/role//addAssignees".
  if (role.ID.empty()) return base::fail(std::string(kRefusal));
  return crudWithPayload(client_, "POST", rolePath(pathSegment(role.ID), operation), &assignees, &role);
}

// POST /api/v2/role/{grant|revoke}/{permission} with the roles' identifiers.
Status Roles::changePermission(std::string_view operation, std::string_view permission,
                               const std::vector<Role>& roles) const {
  if (roles.empty()) return base::fail("must specify at least one role to modify");
  std::vector<std::string> ids;
  ids.reserve(roles.size());
  for (const Role& role : roles) {
    // One role without an ID refuses the whole call; the POST comes after the loop, so no role is
    // changed then.
    if (role.ID.empty()) return base::fail(std::string(kRefusal));
    ids.push_back(role.ID);
  }
  return crudWithPayload(client_, "POST", rolePath(operation, pathSegment(permission)), &ids, nullptr);
}

}  // namespace orvant
