#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/orvanter.hpp"
#include "json/json.hpp"

namespace orvant {

// Who may view and who may modify an object, as user or user-group identifiers, the way
// the lists appear inside an object's own JSON.
struct AccessControlList {
  std::optional<std::vector<std::string>> CanView{};
  std::optional<std::vector<std::string>> CanModify{};
};
constexpr auto jsonFields(json::Tag<AccessControlList>) {
  return json::fields(json::field("canView", &AccessControlList::CanView, json::OmitEmpty),
                      json::field("canModify", &AccessControlList::CanModify, json::OmitEmpty));
}

// One object's lists as the access-list endpoint takes them.
struct ACLEntry {
  std::string EntityID{};
  std::optional<std::vector<std::string>> ViewACL{};
  std::optional<std::vector<std::string>> ModifyACL{};
};
constexpr auto jsonFields(json::Tag<ACLEntry>) {
  return json::fields(json::field("entityId", &ACLEntry::EntityID, json::Always),
                      json::field("viewAcl", &ACLEntry::ViewACL, json::OmitEmpty),
                      json::field("modifyAcl", &ACLEntry::ModifyACL, json::OmitEmpty));
}

// Replaces the access lists of one object with a PUT to basePath + "/acl/set". The
// service answers success with an empty body; anything else it says is an error.
Status putEntityACL(std::string_view id, const std::vector<std::string>& canView,
                    const std::vector<std::string>& canModify, std::string_view basePath, const Orvanter& client);

}  // namespace orvant
