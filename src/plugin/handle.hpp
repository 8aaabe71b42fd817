#pragma once

// plugin::ResourceHandle: what a callback sees of one resource instance.
//
//   value(name)        the planned value; the kind's zero value when absent or unknown (null
//                      for an attribute with a distinct zero); a list or set of blocks as maps
//                      that carry every attribute their block declares (unset ones filled the
//                      same way); after store, the stored value. An undeclared name gives null.
//   valueIfSet(name)   {value, set}: set when the value is not the kind's zero value (not
//                      null, for an attribute with a distinct zero)
//   store(name, v)     writes an attribute into the new state; fails, changing nothing,
//                      for an undeclared name, for `id` (use assignId), or for a value of
//                      the wrong kind. A list stored into a set becomes a set; block maps
//                      may leave attributes out (they are stored null). Null clears.
//   id(), assignId(t)  the identifier; assigning "" marks the object as gone
//   warn(summary, attribute, detail)
//                      a warning for the host to show, after whatever the callback does
//                      (a read that assigns "" may say why); the call still succeeds
//   known(name)        false while the planned value waits for the apply
//   changed(name), anyChanged(a, b, ...), change(name)
//                      prior against planned (both read as value() reads them); stores do
//                      not count
//
// Over the provider's configuration (configure) and a data source's, the planned value is
// the configuration with defaults applied and the prior value is null. For read and import
// prior and planned are both the state; for delete both are the prior state.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/schema.hpp"
#include "plugin/value.hpp"

namespace plugin {

struct ValueAndSet {
  Value value;
  bool set = false;
};

struct Change {
  Value prior;
  Value planned;
};

class ResourceHandle {
 public:
  // `prior` and `planned` are state objects (maps from attribute name to value) or null.
  // The schema must outlive the handle.
  ResourceHandle(const Schema& schema, Value prior, Value planned);

  Value value(std::string_view name) const;
  ValueAndSet valueIfSet(std::string_view name) const;
  bool known(std::string_view name) const;
  base::Status store(std::string_view name, Value value);

  std::string id() const;
  void assignId(std::string id);

  bool changed(std::string_view name) const;
  template <class... Names>
  bool anyChanged(const Names&... names) const {
    return (changed(names) || ...);
  }
  Change change(std::string_view name) const;

  void warn(std::string summary, std::optional<Path> attribute = std::nullopt, std::string detail = {});

  // For the framework: the identifier the callback assigned, if it assigned one.
  const std::optional<std::string>& assignedId() const { return assignedId_; }
  // For the framework: the warnings the callback gave.
  const Diagnostics& warnings() const { return warnings_; }
  // For the framework: `base` (a state object or null) with every stored attribute
  // replaced, the identifier as assigned, and every value still unknown made null.
  Value stateOver(const Value& base) const;

 private:
  const Attribute* find(std::string_view name) const;

  const Schema& schema_;
  Value prior_;
  Value planned_;
  Value::Entries stored_;
  std::optional<std::string> assignedId_;
  Diagnostics warnings_;
};

}  // namespace plugin
