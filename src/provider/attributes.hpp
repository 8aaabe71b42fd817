#pragma once

// A resource's attributes, each said once: its name, its schema entry, and how it moves
// between the configuration, the service's record and the state.
//
//   const Attributes<Alert> kAttributes = {
//       field("name", &Alert::Name, plugin::string().required().description("...")),
//       trimmedField("condition", &Alert::Condition, plugin::string().optional()),  // sent and stored trimmed
//       tagsField(&Alert::Tags, plugin::setOf(plugin::Kind::String).required()),
//       stateOnly("severity", &Alert::Severity, plugin::string().optional()),  // filled by own code
//   };
//   kAttributes.schema();          // the schema the resource definition declares
//   kAttributes.fill(d, record);   // every row that the configuration fills
//   kAttributes.store(record, d);  // every row that is read back into state
//   kAttributes.made(d);           // a new record from the configuration
//
// Rows for secrets and for credentials held in a record's BaseCredentials:
//
//   sentOnly("password", &TeslaConfiguration::Password, plugin::string().required().sensitive()),
//   credentialField<EC2Configuration>("role_arn", &AWSBaseCredentials::RoleARN, plugin::string().required()),
//
// A row without a fill is filled by the resource's own code (kinds, validations); a row
// without a read is never read back (secrets the service does not return).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "client/access_control_lists.hpp"
#include "client/tags.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "plugin/value.hpp"
#include "provider/common.hpp"
#include "provider/text.hpp"

namespace provider {

template <class R>
struct AttributeRow {
  std::string name;
  plugin::Attribute schema;
  std::function<void(const plugin::ResourceHandle&, R&)> fill = {};
  std::function<plugin::Value(const R&)> read = {};
};

template <class R>
class Attributes {
 public:
  Attributes(std::initializer_list<AttributeRow<R>> rows) : rows_(rows) {}

  plugin::Schema schema() const {
    plugin::Schema schema;
    for (const auto& row : rows_) schema.insert_or_assign(row.name, row.schema);
    return schema;
  }

  void fill(const plugin::ResourceHandle& d, R& record) const {
    for (const auto& row : rows_) {
      if (row.fill) row.fill(d, record);
    }
  }

  // A new record holding what the configuration gives.
  R made(const plugin::ResourceHandle& d) const {
    R record;
    fill(d, record);
    return record;
  }

  // Fails, naming the attribute, when the state refuses a value: a row whose name the
  // schema lost, or a value of the wrong kind.
  base::Status store(const R& record, plugin::ResourceHandle& d) const {
    for (const auto& row : rows_) {
      if (!row.read) continue;
      if (auto stored = d.store(row.name, row.read(record)); !stored) {
        return base::wrapf(stored.error(), "cannot store %s: %s", row.name, stored.error().message);
      }
    }
    return {};
  }

  // The same, each row on its own: a value the state refuses is left out and the others are
  // stored all the same, for a record that may belong to a type of another shape (an
  // object imported under the wrong type).
  void storeEach(const R& record, plugin::ResourceHandle& d) const {
    for (const auto& row : rows_) {
      if (row.read) (void)d.store(row.name, row.read(record));
    }
  }

 private:
  std::vector<AttributeRow<R>> rows_;
};

namespace detail {

// The configured value as the record's field holds it.
inline void assign(std::string& field, const plugin::Value& value) { field = value.asString(); }
inline void assign(std::int64_t& field, const plugin::Value& value) { field = value.asInt(); }
inline void assign(bool& field, const plugin::Value& value) { field = value.asBool(); }
inline void assign(double& field, const plugin::Value& value) { field = value.asFloat(); }
inline void assign(std::vector<std::string>& field, const plugin::Value& value) {
  field.clear();
  for (const auto& item : value.asList()) field.push_back(item.text());
}
inline void assign(std::map<std::string, std::string>& field, const plugin::Value& value) {
  field.clear();
  for (const auto& [key, entry] : value.asMap()) field.emplace(key, entry.text());
}
// Absent rather than empty, as the service's records send "none".
inline void assign(std::optional<std::vector<std::string>>& field, const plugin::Value& value) {
  std::vector<std::string> texts;
  assign(texts, value);
  field = texts.empty() ? std::nullopt : std::optional(std::move(texts));
}

// The field as a state value.
inline plugin::Value stateOf(const std::string& field) { return field; }
inline plugin::Value stateOf(std::int64_t field) { return field; }
inline plugin::Value stateOf(bool field) { return field; }
inline plugin::Value stateOf(double field) { return field; }
inline plugin::Value stateOf(const std::vector<std::string>& field) { return textList(field); }
inline plugin::Value stateOf(const std::optional<std::vector<std::string>>& field) {
  return textList(field.value_or(std::vector<std::string>{}));
}
inline plugin::Value stateOf(const std::map<std::string, std::string>& field) { return textMap(field); }
inline plugin::Value stateOf(const std::optional<std::map<std::string, std::string>>& field) {
  return stateOf(field.value_or(std::map<std::string, std::string>{}));
}

}  // namespace detail

// An attribute that is a field of the record, filled from the configuration and read back.
template <class R, class M>
AttributeRow<R> field(std::string name, M R::*member, plugin::Attribute schema) {
  return {.name = name,
          .schema = std::move(schema),
          .fill = [name, member](const plugin::ResourceHandle& d,
                                 R& record) { detail::assign(record.*member, d.value(name)); },
          .read = [member](const R& record) { return detail::stateOf(record.*member); }};
}

// A text the service keeps trimmed: sent trimmed and stored trimmed, so that white space at
// its ends never shows as a change.
template <class R>
AttributeRow<R> trimmedField(std::string name, std::string R::*member, plugin::Attribute schema) {
  return {.name = name,
          .schema = std::move(schema),
          .fill = [name, member](const plugin::ResourceHandle& d,
                                 R& record) { record.*member = trimText(d.value(name).asString()); },
          .read = [member](const R& record) { return plugin::Value(trimText(record.*member)); }};
}

// A secret the service does not give back: sent from the configuration and never read, so
// that state keeps the value as applied.
template <class R>
AttributeRow<R> sentOnly(std::string name, std::string R::*member, plugin::Attribute schema) {
  return {.name = name,
          .schema = std::move(schema),
          .fill = [name, member](const plugin::ResourceHandle& d, R& record) {
            record.*member = d.value(name).asString();
          }};
}

// A text of the credentials that the record holds as its optional BaseCredentials: the first
// such row to fill a new record makes them, and a record without them reads back empty texts.
template <class R, class Credentials>
AttributeRow<R> credentialField(std::string name, std::string Credentials::*member, plugin::Attribute schema) {
  return {.name = name,
          .schema = std::move(schema),
          .fill =
              [name, member](const plugin::ResourceHandle& d, R& record) {
                if (!record.BaseCredentials) record.BaseCredentials.emplace();
                (*record.BaseCredentials).*member = d.value(name).asString();
              },
          .read =
              [member](const R& record) {
                return plugin::Value(record.BaseCredentials.value_or(Credentials{}).*member);
              }};
}

// The same for a secret the service does not give back: sent, never read.
template <class R, class Credentials>
AttributeRow<R> sentOnlyCredential(std::string name, std::string Credentials::*member, plugin::Attribute schema) {
  AttributeRow<R> row = credentialField<R>(std::move(name), member, std::move(schema));
  row.read = {};
  return row;
}

// An attribute that the resource's own code fills (or never sends), read back from the record.
template <class R, class Read>
AttributeRow<R> stateOnly(std::string name, plugin::Attribute schema, Read read) {
  return {.name = std::move(name), .schema = std::move(schema), .read = std::move(read)};
}

// The same, for a field read back as it is.
template <class R, class M>
AttributeRow<R> stateOnly(std::string name, M R::*member, plugin::Attribute schema) {
  return stateOnly<R>(std::move(name), std::move(schema),
                      [member](const R& record) { return detail::stateOf(record.*member); });
}

// The set `tags`, whichever form the record holds its tags in.
template <class R, class M>
AttributeRow<R> tagsField(M R::*member, plugin::Attribute schema) {
  return {.name = "tags",
          .schema = std::move(schema),
          .fill = [member](const plugin::ResourceHandle& d,
                           R& record) { orvant::detail::setTags(record.*member, decodeTagsOrNone(d)); },
          .read = [member](const R& record) { return detail::stateOf(orvant::detail::tagsOf(record.*member)); }};
}

// `can_view` or `can_modify`, read back from the access lists inside the record; the lists
// are sent by a request of their own.
template <class R>
AttributeRow<R> accessListField(std::string name, orvant::AccessControlList R::*acl,
                                std::optional<std::vector<std::string>> orvant::AccessControlList::*list,
                                plugin::Attribute schema) {
  return stateOnly<R>(std::move(name), std::move(schema),
                      [acl, list](const R& record) { return detail::stateOf(record.*acl.*list); });
}

}  // namespace provider
