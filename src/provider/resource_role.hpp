#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

struct ChangedLists {
  std::vector<std::string> prior;  // empty on create
  std::vector<std::string> planned;
};

// The members of a set attribute before and after the change, each in the set's order.
ChangedLists getChangedLists(const plugin::ResourceHandle& d, std::string_view name);

base::Status resourceRoleCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceRoleRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceRoleUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceRoleDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

}  // namespace provider
