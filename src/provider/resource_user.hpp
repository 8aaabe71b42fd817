#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>

#include "base/error.hpp"
#include "client/user.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/value.hpp"
#include "provider/common.hpp"

namespace provider {

namespace detail {

template <class R>
inline constexpr bool isUserRecord = std::is_same_v<R, orvant::User> || std::is_same_v<R, orvant::NewUserRequest>;

// The readable name of a type, for the message of a converter given the wrong record.
std::string typeName(const std::type_info& type);

template <class R>
base::Status notAUserRecord() {
  return base::failf("unknown type attempted to cast %s", typeName(typeid(R)));
}

}  // namespace detail

// The members of `permissions`, in the set's order, as the record's Permissions (none when
// the set is unset, so that "groups" is left out). Fills a User or a NewUserRequest.
template <class R>
base::Status resourceDecodeUserPermissions(const plugin::ResourceHandle& d, R& record) {
  if constexpr (detail::isUserRecord<R>) {
    record.Permissions = decodeTypeListToString(d, "permissions");
    return {};
  } else {
    return detail::notAUserRecord<R>();
  }
}

// One group per member of the planned `user_groups`, holding only its identifier; they
// replace the record's groups. Fills a User or a NewUserRequest.
template <class R>
base::Status decodeUserGroups(const plugin::ResourceHandle& d, R& record) {
  if constexpr (detail::isUserRecord<R>) {
    record.Groups.UserGroups.clear();
    plugin::Value planned = d.value("user_groups");
    for (const auto& member : planned.asList()) {
      record.Groups.UserGroups.push_back(orvant::UserGroup{.ID = member.text()});
    }
    return {};
  } else {
    return detail::notAUserRecord<R>();
  }
}

// The identifiers of the user's groups, in the service's order, as the value of
// `user_groups`; a group the service reports without one is left out.
plugin::Value encodeUserGroups(const orvant::User& user);

}  // namespace provider
