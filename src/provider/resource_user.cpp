#include "provider/resource_user.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "provider/attributes.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceUserCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::NewUserRequest;
using orvant::User;
using orvant::Users;
using plugin::Kind;

namespace {

// The empty text names no group, so the service cannot hold it and every plan would ask for
// it again.
plugin::ValidationResult groupsAreNamed(const plugin::Value& groups, const std::string& name) {
  plugin::ValidationResult result;
  for (const auto& group : groups.asList()) {
    if (group.isKnown() && group.asString().empty()) {
      result.errors.push_back(name + " holds the empty text, which names no user group");
      break;
    }
  }
  return result;
}

const Attributes<User>& attributes() {
  static const Attributes<User> rows = {
      stateOnly<User>("email",
                      plugin::string().required().forceNew().description(
                          "The user's e-mail address, which is also the user's identifier in the service."),
                      [](const User& user) { return plugin::Value(user.ID.value_or("")); }),
      stateOnly("permissions", &User::Permissions,
                plugin::setOf(Kind::String)
                    .optional()
                    .description(
                        "The names of the permissions granted to the user directly, in the service's names for "
                        "them. Left out, none is sent.")),
      stateOnly<User>("user_groups",
                      plugin::setOf(Kind::String)
                          .optional()
                          .computed()
                          .validator(groupsAreNamed)
                          .description(
                              "The identifiers of the user groups the user belongs to, sent whole on every update "
                              "(the ones the service reported, when the configuration leaves them out). Each names "
                              "a group: the empty text is refused."),
                      encodeUserGroups),
      stateOnly("customer", &User::Customer,
                plugin::string().optional().computed().description(
                    "The customer (account) the user belongs to, as the service reports it. A value given "
                    "here is never sent.")),
  };
  return rows;
}

// Shared by read, update and delete; takes the identifier first, then the error's text.
constexpr const char* kFindFailure = "error finding Orvant User %s. %s";

}  // namespace

namespace detail {

// The demangler allocates its result with malloc, so the pointer releases it with free, and the
// text is copied into a string before that happens. For int, the ABI's name "i" becomes "int". If
// demangling fails, the raw name is returned, so the caller gets a usable text either way.
std::string typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace detail

plugin::ResourceDefinition resourceUser() {
  return {
      .description =
          "A user of the Orvant service, named by their e-mail address, with the permissions granted "
          "to them directly and the user groups they belong to. The service mails a new user an "
          "invitation.",
      .schema = attributes().schema(),
      .create = resourceUserCreate,
      .read = resourceUserRead,
      .update = resourceUserUpdate,
      .remove = resourceUserDelete,
      .importById = true,
      .importIdentifier = {.description = "the user's e-mail address, which is also its `email`",
                           .example = "alice@example.com"},
  };
}

// Groups without an ID, or with an empty one, are skipped, and the rest keep the service's order:
// IDs "g1", none, "" and "g2" give "g1" and "g2".
plugin::Value encodeUserGroups(const User& user) {
  std::vector<std::string> ids;
  for (const auto& group : user.Groups.UserGroups) {
    if (group.ID && !group.ID->empty()) ids.push_back(*group.ID);
  }
  return textList(ids);
}

base::Status resourceUserCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto users = orvant::Users(orvanterOf(meta));
  NewUserRequest request{.EmailAddress = d.valueIfSet("email").value.asString()};
  if (auto decoded = resourceDecodeUserPermissions(d, request); !decoded) {
    return base::wrapf(decoded.error(), "error extracting permisisons from plinthar state. %s",
                       decoded.error().message);
  }
  if (auto decoded = decodeUserGroups(d, request); !decoded) {
    return base::wrapf(decoded.error(), "error extracting user groups from plinthar state. %s",
                       decoded.error().message);
  }
  User user;
  if (auto created = users.Create(request, user, true); !created) {
    return base::wrapf(created.error(), "failed to create new user, %s", created.error().message);
  }
  auto assigned = assignCreatedId(d, user.ID.value_or(""), "failed to create new user, %s", request.EmailAddress);
  if (!assigned) return assigned;
  return resourceUserRead(d, meta);
}

base::Status resourceUserRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto users = orvant::Users(orvanterOf(meta));
  auto found = findOrForget(d, users);
  if (!found) return base::wrapf(found.error(), kFindFailure, d.id(), found.error().message);
  if (!*found) return {};
  return attributes().store(**found, d);
}

// Sends the whole user as the search found it, with the planned permissions and groups.
base::Status resourceUserUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto users = orvant::Users(orvanterOf(meta));
  auto found = findOrForget(d, users);
  if (!found) return base::wrapf(found.error(), kFindFailure, d.id(), found.error().message);
  if (!*found) return {};
  User user = std::move(**found);
  user.ID = d.id();
  if (auto decoded = resourceDecodeUserPermissions(d, user); !decoded) {
    return base::wrapf(decoded.error(), "error decoding permissions from state into the user %s. %s", d.id(),
                       decoded.error().message);
  }
  if (auto decoded = decodeUserGroups(d, user); !decoded) {
    return base::wrapf(decoded.error(), "error decoding user groups from state into the user %s. %s", d.id(),
                       decoded.error().message);
  }
  if (auto updated = users.Update(user); !updated) {
    return base::wrapf(updated.error(), "error updating Orvant User %s. %s", d.id(), updated.error().message);
  }
  return resourceUserRead(d, meta);
}

base::Status resourceUserDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto users = orvant::Users(orvanterOf(meta));
  auto found = findOrForget(d, users);
  if (!found) return base::wrapf(found.error(), kFindFailure, d.id(), found.error().message);
  // Already gone: nothing is left to delete.
  if (!*found) return {};
  if (auto deleted = users.Delete(**found); !deleted) {
    return base::wrapf(deleted.error(), "error deleting Orvant User %s. %s", d.id(), deleted.error().message);
  }
  d.assignId("");
  return {};
}

}  // namespace provider
