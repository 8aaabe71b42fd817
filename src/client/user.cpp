#include "client/user.hpp"

#include <utility>

#include "client/common.hpp"

namespace orvant {

namespace {

constexpr std::string_view kBasePath = kUserService.basePath;
constexpr std::string_view kRefusal = kUserService.getRefusal;

// Must be checked before userPath, which dereferences the ID unconditionally.
bool lacksId(const User& user) { return !user.ID || user.ID->empty(); }

std::string userPath(const User& user) { return objectPath(kBasePath, *user.ID); }

}  // namespace

// Groups are written as a bare list of their IDs, skipping those without one: g1, no ID, g2 gives
// ["g1","g2"]. When no ID remains, null is written.
base::Status jsonWrite(json::Writer& writer, const UserGroupsWrapper& wrapper) {
  std::vector<std::string> ids;
  for (const UserGroup& group : wrapper.UserGroups) {
    if (group.ID && !group.ID->empty()) ids.push_back(*group.ID);
  }
  if (ids.empty()) {
    writer.null();
    return {};
  }
  return writer.value(ids);
}

// Strings are tried first, into a separate list, so a failed try leaves the wrapper untouched
// before the node is read as group objects.
base::Status jsonRead(const json::Node& node, UserGroupsWrapper& wrapper) {
  std::vector<std::string> ids;
  if (json::Codec<std::vector<std::string>>::read(node, ids)) {
    for (std::string& id : ids) wrapper.UserGroups.push_back(UserGroup{.ID = std::move(id)});
    return {};
  }
  return json::Codec<std::vector<UserGroup>>::read(node, wrapper.UserGroups);
}

Status Users::Get(User& user) const {
  if (lacksId(user)) return base::fail(std::string(kRefusal));
  return updateUser("GET", userPath(user), std::nullopt, user);
}

Result<std::vector<User>> Users::Find(const std::vector<SearchCondition>& conditions) const {
  return orvant::Find<User>(client_, kUserService.searchType, conditions);
}

Status Users::Create(const NewUserRequest& request, User& user, bool sendEmail) const {
  if (request.EmailAddress.empty()) return base::fail("a valid email address must be specified");
  return crudWithPayload(client_, "POST", kBasePath, &request, &user,
                         QueryParams{{"sendEmail", sendEmail ? "true" : "false"}});
}

Status Users::Update(User& user) const {
  if (lacksId(user)) return base::fail(std::string(kRefusal));
  return updateUser("PUT", userPath(user), std::nullopt, user);
}

Status Users::Delete(User& user) const {
  if (lacksId(user)) return base::fail(std::string(kRefusal));
  auto request = client_.NewRequest("DELETE", userPath(user), std::nullopt, std::nullopt);
  if (!request) return std::unexpected(request.error());
  if (auto answer = client_.Do(*request); !answer) return std::unexpected(answer.error());
  // Reached only once the request succeeded; the empty ID makes a later Get, Update or Delete
  // refuse this user.
  user.ID = "";
  return {};
}

// Get and Update answer with the user itself, not inside an envelope.
Status Users::updateUser(std::string_view method, std::string_view path, const std::optional<QueryParams>& params,
                         User& user) const {
  // The body is sent for GET too. A failed encode or send returns before the user is changed.
  auto body = json::encode(user);
  if (!body) return std::unexpected(body.error());
  auto answer = send(client_, method, path, params, std::move(*body));
  if (!answer) return std::unexpected(answer.error());
  return json::decode(*answer, user);
}

}  // namespace orvant
