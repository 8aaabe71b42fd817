/*
 * Flattens the type rows into one list; the lambda is generic because the rows are different
 * instantiations of ObjectType.
 */
#include "provider/types.hpp"

#include <algorithm>
#include <iterator>

namespace provider {

std::vector<ResourceType> resourceTypes() {
  std::vector<ResourceType> types;
  forEachObjectType([&](const auto& type) { std::ranges::copy(resourceTypesOf(type), std::back_inserter(types)); });
  std::ranges::copy(kOtherResourceTypes, std::back_inserter(types));
  return types;
}

}  // namespace provider
