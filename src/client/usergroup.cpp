/*
 * Checks a group before its creation and changes the membership of an existing one. Adding and
 * removing share one POST of the user list and differ in the last path segment alone.
 */
#include "client/usergroup.hpp"

#include "client/common.hpp"

namespace orvant {

namespace detail {

Status checkUserGroup(const UserGroup& group) {
  if (group.Name.empty()) return base::fail("name must be specified when creating a usergroup");
  return {};
}

}  // namespace detail

Status UserGroups::AddUsers(const std::optional<std::string>& id, const std::vector<std::string>& users) const {
  return updateUserGroupUsers(users, id, "addUsers");
}

Status UserGroups::RemoveUsers(const std::optional<std::string>& id, const std::vector<std::string>& users) const {
  return updateUserGroupUsers(users, id, "removeUsers");
}

Status UserGroups::updateUserGroupUsers(const std::vector<std::string>& users, const std::optional<std::string>& id,
                                        std::string_view operation) const {
  // Refused before anything is sent: an empty id would leave a gap in the path, as in
  // /api/v2/usergroup//addUsers.
  if (!id || id->empty()) return base::fail(std::string(kUserGroupService.changeRefusal));
  // An empty list is not refused; it goes out as [].
  auto body = json::encode(users);
  if (!body) return std::unexpected(body.error());
  std::string path = base::format("%s/%s/%s", kUserGroupService.basePath, pathSegment(*id), operation);
  auto answer = send(client_, "POST", path, std::nullopt, std::move(*body));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace orvant
