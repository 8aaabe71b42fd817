#pragma once

// Validation of a decoded configuration against its schema (decoding has already reported
// undeclared members and values of the wrong kind). Error diagnostics, each naming the
// attribute's path: a required attribute or block left out without a default, a value for
// a computed-only attribute, more items than maxItems or fewer than minItems, and every
// error of an attribute's validator; the validator's warnings become warning diagnostics.
// Warnings, never errors, for a value outside what the schema lists: a text not among the
// allowed values, a map key not among the allowed keys, a number outside its bounds, each at
// the path of the value (of the key, of the list element; a set's at the set), naming what
// is allowed and, unless the attribute is sensitive, the value.
// Unknown values are not checked: they may still turn out right. Validators see known,
// non-null values only, and a validator that throws gives an error for its attribute.

#include "plugin/diagnostics.hpp"
#include "plugin/schema.hpp"
#include "plugin/value.hpp"

namespace plugin {

Diagnostics validateConfig(const Schema& schema, const Value& config);
// An error unless the configuration gives exactly one of the arguments (an unknown value
// counts as given): with none, at the first argument's path, naming them all; with
// several, at the second one given.
Diagnostics validateExactlyOneOf(const std::vector<std::string>& names, const Value& config);
// The same checks over a planned state, whose computed values are no mistake.
Diagnostics validatePlanned(const Schema& schema, const Value& planned);

}  // namespace plugin
