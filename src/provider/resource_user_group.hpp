#pragma once

#include "plugin/definition.hpp"

namespace provider {

// orvant_user_group: a user group's name and description. Members join through the user's
// `user_groups`, roles through the role's `assignees`.
plugin::ResourceDefinition resourceUserGroup();

}  // namespace provider
