#pragma once

// The service wraps an object's tags as {"customerTags": [...]}. The record types differ in
// how they hold the list and in what an answer without it means, so one hook serves them
// all, told apart by a TagsForm:
//
//   orvant::tagsField<&Alert::Tags, orvant::kResetTags>()   // an entry of a field table

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace orvant {

// The wrapper itself, as a record: "customerTags" always written, null when absent.
struct OVTags {
  std::optional<std::vector<std::string>> CustomerTags{};
};
constexpr auto jsonFields(json::Tag<OVTags>) {
  return json::fields(json::field("customerTags", &OVTags::CustomerTags, json::Always));
}

struct TagsForm {
  // No tags written as {} instead of {"customerTags":null}.
  bool omitEmpty = false;
  // An answer without "tags", or without "customerTags" inside it, empties the tags instead
  // of leaving them as they were.
  bool absentEmpties = false;
};

// Written {"customerTags":null} when absent; decoded in place like any other field.
inline constexpr TagsForm kKeepTags{};
// Written {"customerTags":null} when absent; an answer without them empties them.
inline constexpr TagsForm kResetTags{.absentEmpties = true};
// Written {} when empty; an answer without them empties them.
inline constexpr TagsForm kOmitEmptyTags{.omitEmpty = true, .absentEmpties = true};

namespace detail {

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
};

// The list inside whichever form the record holds its tags in.
inline std::optional<std::vector<std::string>> tagsOf(const std::optional<std::vector<std::string>>& tags) {
  return tags;
}
inline std::optional<std::vector<std::string>> tagsOf(const OVTags& tags) { return tags.CustomerTags; }
inline std::optional<std::vector<std::string>> tagsOf(const std::vector<std::string>& tags) { return tags; }

inline void setTags(std::optional<std::vector<std::string>>& tags, std::optional<std::vector<std::string>> list) {
  tags = std::move(list);
}
inline void setTags(OVTags& tags, std::optional<std::vector<std::string>> list) { tags.CustomerTags = std::move(list); }
inline void setTags(std::vector<std::string>& tags, std::optional<std::vector<std::string>> list) {
  tags = std::move(list).value_or(std::vector<std::string>{});
}

template <auto Member, TagsForm Form>
base::Status writeTags(json::Writer& writer, const typename MemberPointer<decltype(Member)>::Record& record) {
  auto tags = tagsOf(record.*Member);
  if (Form.omitEmpty && (!tags || tags->empty())) {
    writer.beginObject();
    writer.endObject();
    return {};
  }
  return writer.value(OVTags{std::move(tags)});
}

template <auto Member, TagsForm Form>
base::Status readTags(const json::Node* value, typename MemberPointer<decltype(Member)>::Record& record) {
  OVTags wrapper;
  if (!Form.absentEmpties) wrapper.CustomerTags = tagsOf(record.*Member);
  base::Status read = value != nullptr ? json::decodeNode(*value, wrapper) : base::Status();
  setTags(record.*Member, std::move(wrapper.CustomerTags));
  return read;
}

}  // namespace detail

// The "tags" entry of a record's field table.
template <auto Member, TagsForm Form>
constexpr auto tagsField() {
  using R = typename detail::MemberPointer<decltype(Member)>::Record;
  return json::custom<R>("tags", &detail::writeTags<Member, Form>, &detail::readTags<Member, Form>);
}

}  // namespace orvant
