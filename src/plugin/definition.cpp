/*
 * Gives a schema its computed id, leaving the schema untouched when the id it has is already
 * optional.
 */
#include "plugin/definition.hpp"

namespace plugin {

Schema withIdAttribute(Schema schema) {
  if (auto given = schema.find(kIdAttribute); given != schema.end() && given->second.isOptional()) return schema;
  schema.insert_or_assign(kIdAttribute, string().computed().description("The identifier of the object."));
  return schema;
}

}  // namespace plugin
