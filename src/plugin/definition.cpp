#include "plugin/definition.hpp"

namespace plugin {

Schema withIdAttribute(Schema schema) {
  schema.insert_or_assign(kIdAttribute, string().computed());
  return schema;
}

}  // namespace plugin
