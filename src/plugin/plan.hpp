#pragma once

// Planning: the planned state from the prior state and the configuration, attribute by
// attribute and nested blocks recursively.
//
//   1. a value left out or null takes the attribute's default (fixed, function or
//      environment);
//   2. a state normaliser turns the configured value into the planned one;
//   3. with a diff suppressor and a prior value, a suppressed difference plans the prior
//      value;
//   4. an unset computed attribute plans its prior value (unknown on create, or for a new
//      block instance); an unset attribute that is not computed plans null, unless its
//      prior value is the kind's zero value, which is kept;
//   5. `id` is computed, so it is unknown on create and the prior identifier otherwise;
//   6. sets compare without regard to order (they are kept sorted), lists element by
//      element, maps entry by entry; block instances of a list pair up by position, those
//      of a set with the prior instance they plan equal to;
//   7. requiresReplace lists each force-new attribute whose planned value differs from the
//      prior one (every differing attribute when the resource has no update callback);
//   8. a planned state equal to the prior one is no change.
// A configured unknown value stays unknown. A null configuration plans a destroy (planned
// null); a null prior state plans a create. The schema must carry `id`
// (withIdAttribute). Diff suppressors get a handle over the prior state and the
// configuration.

#include <vector>

#include "plugin/definition.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/value.hpp"

namespace plugin {

struct Plan {
  Value planned;
  std::vector<Path> requiresReplace;
  Diagnostics diagnostics;
};

Plan planResourceChange(const ResourceDefinition& resource, const Value& prior, const Value& config);

}  // namespace plugin
