/*
 * Recognises two dashboard calls by method and path and answers them from the store; any other
 * call yields nothing. The path is matched before the body is parsed, so a malformed body is
 * refused only on a path that matched. No state is kept here between calls, and an error from the
 * store becomes the refusal sent back.
 */
#include "sandbox/dashboards.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "sandbox/json_text.hpp"

namespace sandbox {
namespace {

constexpr std::array<std::string_view, 3> dashboardPath{"api", "v2", "dashboard"};

const TypeSpec* dashboards() {
  auto types = objectTypes();
  auto type = std::ranges::find_if(types, [](const TypeSpec& t) { return t.searchType == "dashboard"; });
  return type == types.end() ? nullptr : &*type;
}

// The dashboard's identifier when the path is the dashboard's own followed by `tail`.
std::optional<std::string_view> dashboardIn(const Call& call, std::string_view tail) {
  const auto& path = call.segments;
  // Three fixed segments and the identifier make 4, and a tail makes 5, as in
  // api/v2/dashboard/x/tag. The exact match also keeps path[3] and path[4] below within range.
  std::size_t length = dashboardPath.size() + (tail.empty() ? 1 : 2);
  if (path.size() != length || !std::equal(dashboardPath.begin(), dashboardPath.end(), path.begin())) {
    return std::nullopt;
  }
  if (path[3].empty() || (!tail.empty() && path[4] != tail)) return std::nullopt;
  return path[3];
}

// all_of holds for an empty list, so [] passes, while null, an object or a list with one number in
// it does not.
bool isTextList(const Json& value) {
  return value.is_array() && std::ranges::all_of(value, [](const Json& item) { return item.is_string(); });
}

Reply setTags(Store& store, const TypeSpec& type, std::string_view id, std::string_view body) {
  std::optional<Json> tags = parseJson(body);
  if (!tags || !isTextList(*tags)) return refusal({400, "the tags of a dashboard must be a JSON list of texts"});
  // The list is stored one level down, as "customerTags" inside "tags", not as the bare list the
  // client sent.
  if (auto set = store.setMember(type, id, "tags", Json{{"customerTags", std::move(*tags)}}); !set) {
    return refusal(set.error());
  }
  return success(nullptr);
}

Reply replaceKeepingAccessLists(Store& store, const TypeSpec& type, std::string_view id, std::string_view body) {
  std::optional<Json> dashboard = parseJson(body);
  if (!dashboard) {
    return refusal({400, base::format("the request body is not valid JSON nested at most %d deep", maxJsonDepth)});
  }
  auto replaced = store.replace(type, id, *dashboard, "acl");
  if (!replaced) return refusal(replaced.error());
  return success(*replaced);
}

}  // namespace

std::optional<Reply> dashboardReply(Store& store, const Call& call) {
  const TypeSpec* type = dashboards();
  if (type == nullptr) return std::nullopt;
  if (call.method == "POST") {
    if (auto id = dashboardIn(call, "tag")) return setTags(store, *type, *id, call.body);
  }
  if (call.method == "PUT") {
    if (auto id = dashboardIn(call, "")) return replaceKeepingAccessLists(store, *type, *id, call.body);
  }
  return std::nullopt;
}

}  // namespace sandbox
