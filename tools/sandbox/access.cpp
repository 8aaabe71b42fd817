/*
 * Answers the sandbox's calls about users, the members of groups and roles, and the permissions of
 * roles, working on objects in a Store. accessReply offers a call to three handlers in turn. A
 * handler returns nullopt when the method or path is not its own, and a Reply, which may be a
 * refusal, once it takes the call. Errors travel as Answer values and become replies through
 * enveloped, bare or refusal. seedDefaultGroup works outside the calls and puts a first group into
 * the store.
 */
#include "sandbox/access.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/json_text.hpp"

namespace sandbox {
namespace {

constexpr std::string_view defaultGroup = "Everyone";

using Segments = std::vector<std::string>;

// The result is dereferenced unchecked, so `types` must hold the kinds asked for here: "user",
// "role" and "usergroup".
const TypeSpec& kindOf(std::span<const TypeSpec> types, std::string_view searchType) {
  return *std::ranges::find_if(types, [&](const TypeSpec& type) { return type.searchType == searchType; });
}

// The segments after "/api/v2/<kind>", when the path is under it.
std::optional<std::span<const std::string>> under(const Segments& path, std::string_view kind) {
  // The result is a view into `path`, which must outlive it. "/api/v2/role/7/addAssignees" gives
  // {"7", "addAssignees"}, and "/api/v2/role" gives an empty span, which is not the same as
  // nullopt.
  if (path.size() < 3 || path[0] != "api" || path[1] != "v2" || path[2] != kind) return std::nullopt;
  return std::span<const std::string>(path).subspan(3);
}

Answer<std::vector<std::string>> textList(std::string_view text) {
  auto body = parsedBody(text);
  if (!body) return std::unexpected(body.error());
  // One item of another type refuses the whole list before anything is changed. An empty list
  // passes, so a caller that needs an identifier checks for that itself.
  if (!body->is_array() || !std::ranges::all_of(*body, [](const Json& item) { return item.is_string(); })) {
    return refuse(400, "the body must be a list of identifiers");
  }
  return body->get<std::vector<std::string>>();
}

Reply enveloped(const Answer<Json>& answer) { return answer ? success(*answer) : refusal(answer.error()); }

// The user routes answer GET and PUT with the user itself.
Reply bare(const Answer<Json>& answer) {
  if (!answer) return refusal(answer.error());
  // Invalid UTF-8 is replaced in the output, where dump would throw by default.
  return Reply{200, answer->dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// The create request names the user by "emailAddress"; the user answered carries it as
// "identifier".
Answer<Json> createUser(Store& store, const TypeSpec& users, const Call& call) {
  // The value is checked and then dropped: the user is stored the same way with true, with false
  // or without the parameter.
  auto sendEmail = call.params.find("sendEmail");
  if (sendEmail != call.params.end() && sendEmail->second != "true" && sendEmail->second != "false") {
    return refuse(400, "sendEmail must be true or false, not %s", sendEmail->second);
  }
  auto body = parsedBody(call.body);
  if (!body) return std::unexpected(body.error());
  // A body that is no object counts as one without an address, so both get the same refusal.
  auto address = body->is_object() ? body->find("emailAddress") : body->end();
  if (address == body->end() || !address->is_string() || address->get_ref<const std::string&>().empty()) {
    return refuse(400, "a user needs a text \"emailAddress\"");
  }
  Json user{{"identifier", *address}};
  // These two are copied as they came, and other members of the request are left out of the stored
  // user.
  for (const char* key : {"groups", "userGroups"}) {
    if (body->contains(key)) user[key] = (*body)[key];
  }
  return store.create(users, user);
}

std::optional<Reply> userReply(Store& store, const TypeSpec& users, const Call& call) {
  auto rest = under(call.segments, "user");
  if (!rest) return std::nullopt;
  if (rest->empty() && call.method == "POST") return enveloped(createUser(store, users, call));
  if (rest->size() != 1 || rest->front().empty()) return std::nullopt;
  const std::string& id = rest->front();
  if (call.method == "GET") return bare(store.get(users, id));
  if (call.method == "PUT") {
    auto body = parsedBody(call.body);
    if (!body) return refusal(body.error());
    return bare(store.replace(users, id, *body));
  }
  return std::nullopt;
}

// Adds the texts a list lacks, or removes those it has; `removed` counts what went.
void changeList(Json& list, const std::vector<std::string>& texts, bool add, std::size_t& removed) {
  // The list is searched afresh for each text, so duplicates in the request do no harm: adding "b"
  // twice to ["a"] gives ["a", "b"], and removing "b" twice counts one removal.
  for (const std::string& text : texts) {
    auto at = std::ranges::find(list, Json(text));
    if (add && at == list.end()) list.push_back(text);
    if (!add && at != list.end()) {
      list.erase(at);
      ++removed;
    }
  }
}

struct MembershipRoute {
  std::string_view kind;
  std::string_view word;
  std::string_view member;
  bool add;
};

constexpr std::array membershipRoutes{
    MembershipRoute{"usergroup", "addUsers", "users", true},
    MembershipRoute{"usergroup", "removeUsers", "users", false},
    MembershipRoute{"role", "addAssignees", "assignees", true},
    MembershipRoute{"role", "removeAssignees", "assignees", false},
};

std::optional<Reply> membershipReply(Store& store, std::span<const TypeSpec> types, const Call& call) {
  if (call.method != "POST") return std::nullopt;
  for (const MembershipRoute& route : membershipRoutes) {
    auto rest = under(call.segments, route.kind);
    if (!rest || rest->size() != 2 || (*rest)[1] != route.word) continue;
    auto ids = textList(call.body);
    if (!ids) return refusal(ids.error());
    // Only removing assignees cares whether something went. Removing a user whom a group lacks
    // succeeds, while an empty list sent to removeAssignees is refused, as it removes nothing.
    bool isRole = route.kind == "role";
    return enveloped(store.edit(kindOf(types, route.kind), (*rest)[0], [&](Json& object) -> Answer<void> {
      Json& list = object[route.member];
      // Indexing an absent member creates it as null, which this turns into an empty list, as it
      // does a value of another type.
      if (!list.is_array()) list = Json::array();
      std::size_t removed = 0;
      changeList(list, *ids, route.add, removed);
      // The service's answer when none of the listed assignees holds the role.
      if (isRole && !route.add && removed == 0) return refuse(400, "No valid user or user group IDs were found");
      return {};
    }));
  }
  return std::nullopt;
}

// POST /api/v2/role/{grant|revoke}/PERMISSION with role ids; every role must exist.
std::optional<Reply> permissionReply(Store& store, const TypeSpec& roles, const Call& call) {
  auto rest = under(call.segments, "role");
  if (call.method != "POST" || !rest || rest->size() != 2 || ((*rest)[0] != "grant" && (*rest)[0] != "revoke")) {
    return std::nullopt;
  }
  bool grant = (*rest)[0] == "grant";
  const std::string& permission = (*rest)[1];
  auto ids = textList(call.body);
  if (!ids) return refusal(ids.error());
  if (ids->empty()) return refusal({400, "no role to change"});
  // The roles are looked up before the first edit, so an unknown identifier at the end of the list
  // does not leave those before it changed.
  for (const std::string& id : *ids) {
    if (auto found = store.get(roles, id); !found) return refusal(found.error());
  }
  Json changed = Json::array();
  for (const std::string& id : *ids) {
    auto role = store.edit(roles, id, [&](Json& object) -> Answer<void> {
      Json& permissions = object["permissions"];
      if (!permissions.is_array()) permissions = Json::array();
      std::size_t removed = 0;
      // The count is ignored here: granting a permission the role has, or revoking one it lacks,
      // succeeds without a change.
      changeList(permissions, {permission}, grant, removed);
      return {};
    });
    if (!role) return refusal(role.error());
    changed.push_back(std::move(*role));
  }
  return success(changed);
}

}  // namespace

std::optional<Reply> accessReply(Store& store, std::span<const TypeSpec> types, const Call& call) {
  if (auto reply = userReply(store, kindOf(types, "user"), call)) return reply;
  // Before the memberships: "grant" and "revoke" take the place of a role's identifier.
  if (auto reply = permissionReply(store, kindOf(types, "role"), call)) return reply;
  // A nullopt from this last handler goes to the caller and means that no access route took the
  // call.
  return membershipReply(store, types, call);
}

base::Status seedDefaultGroup(Store& store, std::span<const TypeSpec> types) {
  const TypeSpec& groups = kindOf(types, "usergroup");
  // Searching first makes a repeated call harmless, since a group that is found ends the function.
  // Only live objects are looked at, so one on another shelf does not count.
  auto found = store.search(groups, SearchQuery{{{"name", std::string(defaultGroup)}}, defaultSearchLimit, 0},
                            Shelf::Live);
  if (!found) return base::fail(found.error().message);
  if (!found->at("items").empty()) return {};
  auto created = store.create(groups, Json{{"name", defaultGroup}, {"description", "every user of the sandbox"}});
  if (!created) return base::fail(created.error().message);
  return {};
}

}  // namespace sandbox
