/*
 * Ties the client's user group record to the plugin host's callbacks. One attribute table gives
 * the schema, fills a record from the configuration and stores a fetched record in the handle.
 * Create and update send a record built from the configuration and then end in the read, so that
 * state takes what the service answers and not what was sent. Read, update and delete find the
 * group by the handle's identifier alone, which the create assigns and a successful delete
 * empties.
 */
#include "provider/resources.hpp"

#include "client/usergroup.hpp"
#include "provider/attributes.hpp"
#include "provider/meta.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceUserGroupCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
// A group the service no longer has fails the read and stays in state.
base::Status resourceUserGroupRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserGroupUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserGroupDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::UserGroup;
using orvant::UserGroups;

namespace {

// Built once, on the first call, and shared by the schema, configuredGroup and the read, so an
// attribute added here reaches all three.
const Attributes<UserGroup>& attributes() {
  static const Attributes<UserGroup> rows = {
      field("name", &UserGroup::Name, plugin::string().required().description("The name of the user group.")),
      field("description", &UserGroup::Description,
            plugin::string().required().description("What the group is for, shown beside it in the service.")),
  };
  return rows;
}

// Only the name and the description: users, roles and the service's flags are not managed
// here.
UserGroup configuredGroup(const plugin::ResourceHandle& d) {
  // The ID is not filled here: a create gets it from the service's answer, an update must set it
  // itself.
  UserGroup group;
  attributes().fill(d, group);
  return group;
}

}  // namespace

plugin::ResourceDefinition resourceUserGroup() {
  return {
      .description =
          "A user group of the Orvant service: a named set of users that roles are assigned to and "
          "that access lists name. Users join it through `orvant_user`'s `user_groups`, roles "
          "through `orvant_role`'s `assignees`. A group that is gone from the service fails the "
          "refresh instead of being planned anew.",
      .schema = attributes().schema(),
      .create = resourceUserGroupCreate,
      .read = resourceUserGroupRead,
      .update = resourceUserGroupUpdate,
      .remove = resourceUserGroupDelete,
      .importById = true,
      .importIdentifier = {.description = "the user group's identifier (its `id`)",
                           .example = "2b7e4d1a-9c3f-4e8b-a6d2-5f0c1e9b3a47"},
  };
}

base::Status resourceUserGroupCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto groups = orvant::UserGroups(orvanterOf(meta));
  UserGroup group = configuredGroup(d);
  if (auto created = groups.Create(group); !created) {
    return base::wrapf(created.error(), "failed to create user group, %s", created.error().message);
  }
  // The identifier is recorded before the read below, so if that read fails the handle still names
  // the group that was made.
  auto assigned = assignCreatedId(d, UserGroups::identifier(group), "failed to create user group, %s", group.Name);
  if (!assigned) return assigned;
  return resourceUserGroupRead(d, meta);
}

base::Status resourceUserGroupRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto groups = orvant::UserGroups(orvanterOf(meta));
  // The record starts with the identifier alone; Get fills in the rest of the same record, which
  // is then stored.
  auto group = UserGroups::withIdentifier(d.id());
  if (auto fetched = groups.Get(group); !fetched) {
    return base::wrapf(fetched.error(), "unable to find user group %s, %s", d.id(), fetched.error().message);
  }
  return attributes().store(group, d);
}

base::Status resourceUserGroupUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto groups = orvant::UserGroups(orvanterOf(meta));
  UserGroup group = configuredGroup(d);
  // Without this the update would go out with no identifier, since the configuration gives none.
  group.ID = d.id();
  if (auto updated = groups.Update(group); !updated) {
    return base::wrapf(updated.error(), "unable to update user group %s, %s", d.id(), updated.error().message);
  }
  return resourceUserGroupRead(d, meta);
}

base::Status resourceUserGroupDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto groups = orvant::UserGroups(orvanterOf(meta));
  auto group = UserGroups::withIdentifier(d.id());
  // No test for a missing group is made here, so a not-found answer fails the delete like any
  // other error and the identifier stays.
  if (auto deleted = groups.Delete(group); !deleted) {
    return base::wrapf(deleted.error(), "unable to delete user group %s, %s", d.id(), deleted.error().message);
  }
  d.assignId("");
  return {};
}

}  // namespace provider
