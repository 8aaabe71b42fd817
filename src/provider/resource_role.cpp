#include "provider/resource_role.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "client/role.hpp"
#include "provider/attributes.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

using orvant::Role;
using orvant::Roles;
using plugin::Kind;

namespace {

const Attributes<Role>& attributes() {
  static const Attributes<Role> rows = {
      field("name", &Role::Name, plugin::string().required().description("The name of the role.")),
      field("description", &Role::Description,
            plugin::string().optional().description("What the role is for. Left out, none.")),
      field("permissions", &Role::Permissions,
            plugin::setOf(Kind::String)
                .optional()
                .description(
                    "The names of the permissions the role grants, in the service's names for them. Left out, none.")),
      // Reconciled by calls of their own and never read back: a change made outside the
      // configuration goes unnoticed, and an imported role has none until the next apply.
      AttributeRow<Role>{
          .name = "assignees",
          .schema = plugin::setOf(Kind::String)
                        .optional()
                        .description(
                            "The identifiers of the users (e-mail addresses) and user groups the role is "
                            "assigned to. Left out, none is assigned by the configuration; changes made outside "
                            "it are not detected.")},
  };
  return rows;
}

// The service answers 406 for a role it no longer has.
bool roleGone(const base::Error& error) { return orvant::isAnswerWith(error, "406"); }

// The members of the first list that the second lacks, in the first list's order. From {a, b, c}
// with {b, d} kept, the result is {a, c}; d plays no part. Texts are compared exactly, so a
// different spelling of the same identifier counts as another member.
std::vector<std::string> without(const std::vector<std::string>& from, const std::vector<std::string>& kept) {
  std::vector<std::string> rest;
  for (const auto& member : from) {
    if (std::ranges::find(kept, member) == kept.end()) rest.push_back(member);
  }
  return rest;
}

base::Status addAssignees(const Roles& roles, const std::vector<std::string>& assignees, Role& role) {
  if (assignees.empty()) return {};
  if (auto added = roles.AddAssignees(assignees, role); !added) {
    return base::wrapf(added.error(), "error trying to add assignees %v on role %s. %s", assignees, role.ID,
                       added.error().message);
  }
  return {};
}

}  // namespace

plugin::ResourceDefinition resourceRole() {
  return {
      .description =
          "A role of the Orvant service: a named set of permissions, assigned to users and user "
          "groups. On every update the planned permissions are granted again and the planned "
          "assignees added again; assignees dropped from the configuration are removed. Assignees "
          "are not read back from the service: a change made elsewhere goes unnoticed, and an "
          "imported role takes them at its next apply.",
      .schema = attributes().schema(),
      .create = resourceRoleCreate,
      .read = resourceRoleRead,
      .update = resourceRoleUpdate,
      .remove = resourceRoleDelete,
      .importById = true,
      .importIdentifier = {.description = "the role's identifier (its `id`)",
                           .example = "e4b1c7a2-6d9f-4c3e-b8a5-2f7d0e1c9b36"},
  };
}

// Copies the text of each element on both sides into strings of its own, so the result does not
// depend on the local change object.
ChangedLists getChangedLists(const plugin::ResourceHandle& d, std::string_view name) {
  auto change = d.change(name);
  ChangedLists lists;
  for (const auto& member : change.prior.asList()) lists.prior.push_back(member.text());
  for (const auto& member : change.planned.asList()) lists.planned.push_back(member.text());
  return lists;
}

base::Status resourceRoleCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto roles = orvant::Roles(orvanterOf(meta));
  auto permissions = getChangedLists(d, "permissions");
  auto assignees = getChangedLists(d, "assignees");
  Role role;
  attributes().fill(d, role);
  role.Permissions = permissions.planned;
  std::string name = role.Name;
  auto created = createAndAssignId(d, roles, role, "error trying to create role %s. %s", name);
  if (!created) return created;
  if (auto added = addAssignees(roles, assignees.planned, role); !added) return added;
  return resourceRoleRead(d, meta);
}

base::Status resourceRoleRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto roles = orvant::Roles(orvanterOf(meta));
  auto found = findOrForget(d, roles, roleGone);
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  const Role& role = **found;
  base::logf("[INFO] permissions identified on role: %v", role.Permissions);
  d.assignId(role.ID);
  return attributes().store(role, d);
}

// The calls go in a fixed order: the role itself, the planned assignees, the removed ones,
// one grant per planned permission, then the read. A failure leaves the earlier calls in
// effect and the identifier as it was.
base::Status resourceRoleUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto roles = orvant::Roles(orvanterOf(meta));
  auto permissions = getChangedLists(d, "permissions");
  auto assignees = getChangedLists(d, "assignees");
  auto removed = without(assignees.prior, assignees.planned);

  Role role;
  attributes().fill(d, role);
  role.ID = d.id();
  role.Permissions = permissions.planned;
  if (auto updated = roles.Update(role); !updated) return updated;

  if (auto added = addAssignees(roles, assignees.planned, role); !added) return added;
  if (!removed.empty()) {
    auto taken = roles.RemoveAssignees(removed, role);
    // The service refuses to remove assignees it no longer has; they are gone all the same.
    if (!taken && taken.error().message.find("No valid user or user group IDs were found") == std::string::npos) {
      return base::wrapf(taken.error(), "error trying to remove assignees %v on role %s. %s", removed, role.ID,
                         taken.error().message);
    }
  }
  for (const auto& permission : permissions.planned) {
    if (auto granted = roles.GrantPermission(permission, {role}); !granted) {
      return base::wrapf(granted.error(), "error trying to grant permission %s on role %s. %s", permission, role.ID,
                         granted.error().message);
    }
  }
  return resourceRoleRead(d, meta);
}

base::Status resourceRoleDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto roles = orvant::Roles(orvanterOf(meta));
  auto found = findOrForget(d, roles, roleGone);
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  if (auto deleted = roles.Delete(**found); !deleted) return deleted;
  return resourceRoleRead(d, meta);
}

}  // namespace provider
