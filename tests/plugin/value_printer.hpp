#pragma once

#include <ostream>

#include "plugin/value.hpp"

namespace plugin {

// Lets failing expectations show values as text instead of raw bytes.
inline void PrintTo(const Value& value, std::ostream* out) {
  if (value.isUnknown()) {
    *out << "<unknown>";
  } else if (value.isNull()) {
    *out << "<null>";
  } else {
    *out << value.typeName() << ' ' << value.text();
  }
}

}  // namespace plugin
