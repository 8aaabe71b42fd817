#pragma once

// A user of the service, identified by the e-mail address, and the user service. Unlike the
// other services, Get and Update take the answer as a bare user, and Create takes a request
// record of its own:
//
//   Users users(client);
//   users.Create(request, user, true);  // POST /api/v2/user?sendEmail=true
//   users.Get(user);                    // GET  /api/v2/user/{email}

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/orvanter.hpp"
#include "client/search.hpp"
#include "client/service.hpp"
#include "client/usergroup.hpp"
#include "json/json.hpp"

namespace orvant {

// A user's group memberships. Written as the array of the groups' identifiers, or null when
// none has one; read from an array of identifiers, which are appended, or from an array of
// group objects, which replaces the groups.
struct UserGroupsWrapper {
  std::vector<UserGroup> UserGroups{};
};
base::Status jsonWrite(json::Writer& writer, const UserGroupsWrapper& wrapper);
base::Status jsonRead(const json::Node& node, UserGroupsWrapper& wrapper);

// Permissions travel under "groups", group memberships under "userGroups".
struct User {
  std::optional<std::string> ID{};
  std::string Customer{};
  std::int64_t LastSuccessfulLogin = 0;
  std::vector<std::string> Permissions{};
  UserGroupsWrapper Groups{};
  std::string Credential{};
};
constexpr auto jsonFields(json::Tag<User>) {
  using U = User;
  return json::fields(json::field("identifier", &U::ID, json::Always),
                      json::field("customer", &U::Customer, json::OmitEmpty),
                      json::field("lastSuccessfulLogin", &U::LastSuccessfulLogin, json::OmitEmpty),
                      json::field("groups", &U::Permissions, json::OmitEmpty),
                      json::field("userGroups", &U::Groups, json::Always),
                      json::field("credential", &U::Credential, json::OmitEmpty));
}

// The body of a create.
struct NewUserRequest {
  std::string EmailAddress{};
  std::vector<std::string> Permissions{};
  UserGroupsWrapper Groups{};
};
constexpr auto jsonFields(json::Tag<NewUserRequest>) {
  using N = NewUserRequest;
  return json::fields(json::field("emailAddress", &N::EmailAddress, json::Always),
                      json::field("groups", &N::Permissions, json::OmitEmpty),
                      json::field("userGroups", &N::Groups, json::Always));
}

// The user service's row, as the other services have: "/api/v2/user", search type "user".
// Get, Update and Delete refuse an absent or empty identifier; a Delete leaves it the empty
// text. The service is written by hand, since its exchanges differ from the generic one.
inline constexpr ServiceSpec kUserService{.id = &User::ID,
                                          .basePath = "/api/v2/user",
                                          .searchType = "user",
                                          .getRefusal = "user ID field is not set",
                                          .changeRefusal = "user ID field is not set"};

class Users {
 public:
  using Record = User;
  static constexpr const auto& row = kUserService;

  explicit Users(const Orvanter& client) : client_(client) {}
  explicit Users(const Orvanter&& client) = delete;  // held by reference

  // The user's identifier ("" when absent).
  static std::string identifier(const User& user) { return user.ID.value_or(""); }

  Status Get(User& user) const;
  Result<std::vector<User>> Find(const std::vector<SearchCondition>& conditions) const;
  // The answer's "response" fills `user`; sendEmail asks the service to mail the new user.
  Status Create(const NewUserRequest& request, User& user, bool sendEmail) const;
  Status Update(User& user) const;
  // Sends no body.
  Status Delete(User& user) const;

 private:
  Status updateUser(std::string_view method, std::string_view path, const std::optional<QueryParams>& params,
                    User& user) const;

  const Orvanter& client_;
};

}  // namespace orvant
