#pragma once

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

// orvant_user_group: a user group's name and description. Members join through the user's
// `user_groups`, roles through the role's `assignees`.
plugin::ResourceDefinition resourceUserGroup();

base::Status resourceUserGroupCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
// A group the service no longer has fails the read and stays in state.
base::Status resourceUserGroupRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserGroupUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceUserGroupDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

}  // namespace provider
