#pragma once

// plugin::ItemsEdit: the items of a list, set or map with some of them replaced, copied only
// once the first is replaced, so that a value whose items all stay as they are is kept and
// shared instead of copied:
//
//   ItemsEdit edit(value.asList());
//   for (const Value& item : value.asList()) edit.next(replacement(item));  // nullopt: kept
//   if (!edit.edited()) return value;
//   return Value::list(edit.take());

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "plugin/value.hpp"

namespace plugin {

class ItemsEdit {
 public:
  explicit ItemsEdit(std::span<const Value> given) : given_(given) {}

  // The next item, in order: `replacement` when it differs from the one given, else nullopt.
  void next(std::optional<Value> replacement) {
    if (!items_ && replacement) {
      items_.emplace();
      items_->reserve(given_.size());
      items_->assign(given_.begin(), given_.begin() + static_cast<std::ptrdiff_t>(index_));
    }
    if (items_) items_->push_back(replacement ? std::move(*replacement) : given_[index_]);
    ++index_;
  }

  bool edited() const { return items_.has_value(); }
  // The items, given and replaced; for an edit that replaced none, a copy of those given.
  Value::Items take() { return items_ ? std::move(*items_) : Value::Items(given_.begin(), given_.end()); }

 private:
  std::span<const Value> given_;
  std::size_t index_ = 0;
  std::optional<Value::Items> items_;
};

}  // namespace plugin
