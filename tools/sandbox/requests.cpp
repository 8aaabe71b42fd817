/*
 * Checks the JSON bodies of search and access list requests and turns them into plain structs. The
 * two public parsers work from the outside in: first the shape of the body, then each item, then
 * the item's members through small helpers. The first thing that does not fit ends the parse with
 * a 400 refusal, so a caller gets a complete value or none. Members the parsers do not look up are
 * ignored.
 */
#include "sandbox/requests.hpp"

#include <limits>

namespace sandbox {
namespace {

// `where` opens the message, as in: a search condition needs a text "key". Null is refused like a
// missing member, but an empty text passes.
Answer<std::string> textMember(const Json& object, std::string_view key, std::string_view where) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return refuse(400, "%s needs a text \"%s\"", where, key);
  return member->get<std::string>();
}

// A count such as "limit" or "offset": absent means `fallback`, otherwise a whole number >= 0.
Answer<std::int64_t> countMember(const Json& object, std::string_view key, std::int64_t fallback) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return fallback;
  // The JSON library stores parsed whole numbers from 0 up as unsigned and negative ones as
  // signed, so each kind has its own test. 9223372036854775808 is one past the int64 maximum and
  // would not survive the conversion below; -1 fails the second test, and 10.0 is a float and
  // fails too.
  bool fits = member->is_number_unsigned()
                  ? member->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                  : member->is_number_integer() && member->get<std::int64_t>() >= 0;
  if (!fits) return refuse(400, "search \"%s\" must be a whole number from 0", key);
  return member->get<std::int64_t>();
}

// An absent or null list reads as an empty one; a single item that is not a text refuses the whole
// list.
Answer<std::vector<std::string>> textListMember(const Json& object, std::string_view key) {
  std::vector<std::string> texts;
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return texts;
  if (!member->is_array()) return refuse(400, "\"%s\" must be a list of texts", key);
  for (const Json& item : *member) {
    if (!item.is_string()) return refuse(400, "\"%s\" must be a list of texts", key);
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Answer<Condition> parseCondition(const Json& item) {
  if (!item.is_object()) return refuse(400, "a search condition must be an object");
  auto key = textMember(item, "key", "a search condition");
  if (!key) return std::unexpected(key.error());
  auto value = textMember(item, "value", "a search condition");
  if (!value) return std::unexpected(value.error());
  auto method = textMember(item, "matchingMethod", "a search condition");
  if (!method) return std::unexpected(method.error());
  // The method is checked and then dropped: Condition has no field for it, since nothing but EXACT
  // gets past this line.
  if (*method != "EXACT") return refuse(400, "matchingMethod %s is not supported here; use EXACT", *method);
  return Condition{std::move(*key), std::move(*value)};
}

// Only entityId is required. A missing, null or empty viewAcl or modifyAcl gives the same empty
// list, so the store cannot tell these cases apart.
Answer<AclEntry> parseAclEntry(const Json& item) {
  if (!item.is_object()) return refuse(400, "an access list entry must be an object");
  auto entityId = textMember(item, "entityId", "an access list entry");
  if (!entityId) return std::unexpected(entityId.error());
  auto view = textListMember(item, "viewAcl");
  if (!view) return std::unexpected(view.error());
  auto modify = textListMember(item, "modifyAcl");
  if (!modify) return std::unexpected(modify.error());
  return AclEntry{std::move(*entityId), std::move(*view), std::move(*modify)};
}

}  // namespace

Answer<SearchQuery> parseSearchQuery(const Json& body) {
  if (!body.is_object()) return refuse(400, "a search body must be an object");
  SearchQuery query;
  // A missing or null "query" leaves the conditions empty and is no error; the body {} gives no
  // conditions, limit 100 and offset 0.
  auto conditions = body.find("query");
  if (conditions != body.end() && !conditions->is_null()) {
    if (!conditions->is_array()) return refuse(400, "search \"query\" must be a list of conditions or null");
    for (const Json& item : *conditions) {
      auto condition = parseCondition(item);
      if (!condition) return std::unexpected(condition.error());
      query.conditions.push_back(std::move(*condition));
    }
  }
  auto limit = countMember(body, "limit", defaultSearchLimit);
  if (!limit) return std::unexpected(limit.error());
  auto offset = countMember(body, "offset", 0);
  if (!offset) return std::unexpected(offset.error());
  // Pages of nothing would never let a paging client move on; 0 means the default size.
  query.limit = *limit == 0 ? defaultSearchLimit : *limit;
  query.offset = *offset;
  return query;
}

// One bad entry refuses the whole list, so setAccessLists never hands the store a part of it.
// Repeated entityIds are kept, in the order sent.
Answer<std::vector<AclEntry>> parseAclEntries(const Json& body) {
  if (!body.is_array()) return refuse(400, "an access list body must be a list of entries");
  std::vector<AclEntry> entries;
  for (const Json& item : body) {
    auto entry = parseAclEntry(item);
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace sandbox
