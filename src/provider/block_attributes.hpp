#pragma once

// The attributes of a nested block, each said once, the way Attributes<R> says those of a
// resource: its name, its schema entry, and how it moves between a block instance (a map
// from attribute name to value) and the record it stands for.
//
//   const BlockAttributes<Source> kSource = {
//       blockField("name", &Source::Name, plugin::string().required()),
//       blockField("disabled", &Source::Disabled, plugin::boolean().optional()),
//   };
//   kSource.block();             // the block the schema nests
//   kSource.record(instance);    // a new record from one configured instance
//   kSource.instance(record);    // the instance to store, every row that reads back
//
// A row without a fill is filled by the caller; a row without a read is not stored. Each row
// fills and reads its own field, so the rows are taken in the order of their names, the order
// in which an instance holds its attributes: building a record or an instance is then one walk.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/schema.hpp"
#include "plugin/value.hpp"
#include "provider/attributes.hpp"

namespace provider {

template <class R>
struct BlockRow {
  std::string name;
  plugin::Attribute schema;
  std::function<void(const plugin::Value& instance, R&)> fill = {};
  std::function<plugin::Value(const R&)> read = {};
};

template <class R>
class BlockAttributes {
 public:
  BlockAttributes(std::initializer_list<BlockRow<R>> rows) : rows_(rows) {
    std::ranges::stable_sort(rows_, {}, &BlockRow<R>::name);
    std::vector<std::string> read;
    for (const auto& row : rows_) {
      if (row.read) read.push_back(row.name);
    }
    readKeys_ = plugin::MapKeys(std::move(read));
  }

  plugin::Block block() const {
    plugin::Block block;
    for (const auto& row : rows_) block.attributes.insert_or_assign(row.name, row.schema);
    return block;
  }

  R record(const plugin::Value& instance) const {
    plugin::EntryCursor entries(instance);
    R record{};
    for (const auto& row : rows_) {
      if (row.fill) row.fill(entries.get(row.name), record);
    }
    return record;
  }

  // Every instance made holds the one keys array of the rows that read back.
  plugin::Value instance(const R& record) const {
    plugin::Value::Items values;
    values.reserve(readKeys_.size());
    for (const auto& row : rows_) {
      if (row.read) values.push_back(row.read(record));
    }
    return plugin::Value::map(readKeys_, std::move(values));
  }

  // Element i made from instance i; an empty list gives an empty (not absent) one.
  std::vector<R> records(const plugin::Value& instances) const {
    std::vector<R> records;
    records.reserve(instances.asList().size());
    for (const auto& instance : instances.asList()) records.push_back(record(instance));
    return records;
  }

  plugin::Value instances(const std::vector<R>& records) const {
    plugin::Value::Items items;
    items.reserve(records.size());
    for (const auto& record : records) items.push_back(instance(record));
    return plugin::Value::list(std::move(items));
  }

 private:
  std::vector<BlockRow<R>> rows_;
  plugin::MapKeys readKeys_;
};

namespace detail {

// The kinds that only block fields hold so far, beside those of attributes.hpp. A 32-bit
// float is the configured value narrowed to the nearest one.
inline void assign(float& field, const plugin::Value& value) { field = static_cast<float>(value.asFloat()); }
inline void assign(std::vector<std::int64_t>& field, const plugin::Value& value) {
  field.clear();
  for (const auto& item : value.asList()) field.push_back(item.asInt());
}
inline void assign(std::vector<float>& field, const plugin::Value& value) {
  field.clear();
  for (const auto& item : value.asList()) field.push_back(static_cast<float>(item.asFloat()));
}
inline void assign(std::optional<std::map<std::string, std::string>>& field, const plugin::Value& value) {
  std::map<std::string, std::string> texts;
  for (const auto& [key, item] : value.asMap()) texts.emplace(key, item.text());
  field = std::move(texts);
}

inline plugin::Value stateOf(float field) { return field; }

// A number or flag that may be absent, which null stands for, apart from its zero.
template <class T>
concept Scalar = std::same_as<T, bool> || std::same_as<T, std::int64_t> || std::same_as<T, float>;
template <Scalar T>
void assign(std::optional<T>& field, const plugin::Value& value) {
  if (value.isNull()) {
    field.reset();
    return;
  }
  assign(field.emplace(), value);
}
template <Scalar T>
plugin::Value stateOf(const std::optional<T>& field) {
  return field ? stateOf(*field) : plugin::Value();
}
template <class T>
requires std::same_as<T, std::int64_t> || std::same_as<T, float> plugin::Value stateOf(const std::vector<T>& field) {
  return plugin::Value::list(plugin::Value::Items(field.begin(), field.end()));
}

}  // namespace detail

// An attribute of the block that is a field of the record, filled and read back as it is.
template <class R, class M>
BlockRow<R> blockField(std::string name, M R::*member, plugin::Attribute schema) {
  return {.name = std::move(name),
          .schema = std::move(schema),
          .fill = [member](const plugin::Value& value, R& record) { detail::assign(record.*member, value); },
          .read = [member](const R& record) { return detail::stateOf(record.*member); }};
}

}  // namespace provider
