/*
 * Turns a decoded request into a store operation and wraps its outcome in the JSON envelope. The
 * specialised handlers get the first look at a call; what they leave is matched, kind by kind,
 * against the object table and the search paths. A match yields a Route, which carries the
 * function to run and the kind, id and shelf it works on. Operations parse the body or parameters
 * before they touch the store, and pass a refusal up unchanged for the router to turn into an
 * error reply.
 */
#include "sandbox/router.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "sandbox/access.hpp"
#include "sandbox/aws_external_ids.hpp"
#include "sandbox/chart.hpp"
#include "sandbox/dashboards.hpp"
#include "sandbox/json_text.hpp"

namespace sandbox {
namespace {

// What follows a kind's base path.
enum class Tail { None, Id, AclSet };

using Segments = std::vector<std::string>;

// Declared early because Operation takes a Route and Route holds an Operation.
struct Route;

// The answer of a route: a JSON response for the envelope, or nothing for an empty body.
using Outcome = Answer<std::optional<Json>>;
using Operation = Outcome (*)(Store& store, const Route& route, const Call& call);

// The type points into the router's span of kinds, so a route must not outlive it. The id is
// filled only for paths that end in one.
struct Route {
  Operation operation;
  const TypeSpec* type;
  std::string id;
  Shelf shelf = Shelf::Live;
};

// Adapts a store answer that has a body to the common outcome; an engaged optional is what makes
// the router send the envelope.
Outcome lifted(Answer<Json> answer) {
  if (!answer) return std::unexpected(answer.error());
  return std::optional<Json>(std::move(*answer));
}

// A missing parameter means false. The comparison is exact, so "True" or an empty value is refused
// with 400 instead of being taken for either choice.
Answer<bool> skipTrashOf(const std::multimap<std::string, std::string>& params) {
  auto param = params.find("skipTrash");
  if (param == params.end() || param->second == "false") return false;
  if (param->second == "true") return true;
  return refuse(400, "skipTrash must be true or false, not %s", param->second);
}

Outcome createObject(Store& store, const Route& route, const Call& call) {
  auto body = parsedBody(call.body);
  if (!body) return std::unexpected(body.error());
  return lifted(store.create(*route.type, *body));
}

// The client sends a body with GET and DELETE too; it means nothing there.
Outcome getObject(Store& store, const Route& route, const Call&) { return lifted(store.get(*route.type, route.id)); }

Outcome replaceObject(Store& store, const Route& route, const Call& call) {
  auto body = parsedBody(call.body);
  if (!body) return std::unexpected(body.error());
  return lifted(store.replace(*route.type, route.id, *body));
}

Outcome removeObject(Store& store, const Route& route, const Call& call) {
  auto skipTrash = skipTrashOf(call.params);
  if (!skipTrash) return std::unexpected(skipTrash.error());
  return lifted(store.remove(*route.type, route.id, *skipTrash));
}

Outcome setAccessLists(Store& store, const Route& route, const Call& call) {
  auto body = parsedBody(call.body);
  if (!body) return std::unexpected(body.error());
  auto entries = parseAclEntries(*body);
  if (!entries) return std::unexpected(entries.error());
  if (auto set = store.setAcl(*route.type, *entries); !set) return std::unexpected(set.error());
  // The client takes any body here for an error.
  return std::optional<Json>();
}

Outcome searchObjects(Store& store, const Route& route, const Call& call) {
  auto body = parsedBody(call.body);
  if (!body) return std::unexpected(body.error());
  auto query = parseSearchQuery(*body);
  if (!query) return std::unexpected(query.error());
  return lifted(store.search(*route.type, *query, route.shelf));
}

struct ObjectRoute {
  std::string_view method;
  Tail tail;
  Operation operation;
};

// Looked up by method and tail together, so one path shape can serve several methods.
constexpr std::array objectRoutes{
    ObjectRoute{"POST", Tail::None, createObject},    ObjectRoute{"GET", Tail::Id, getObject},
    ObjectRoute{"PUT", Tail::Id, replaceObject},      ObjectRoute{"DELETE", Tail::Id, removeObject},
    ObjectRoute{"PUT", Tail::AclSet, setAccessLists},
};

constexpr std::array<std::string_view, 3> searchPrefix{"api", "v2", "search"};

// Gives 0 to 15, or -1 for a character that is no hex digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" becomes "/"; a percent sign not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view segment) {
  std::string text;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // The size test comes first, so a percent sign in the last two positions never causes a read
    // past the end. For "%2F" high is 2 and low is 15, and 2 * 16 + 15 = 47 is the slash.
    int high = i + 2 < segment.size() && segment[i] == '%' ? hexDigit(segment[i + 1]) : -1;
    int low = high >= 0 ? hexDigit(segment[i + 2]) : -1;
    if (low >= 0) {
      text += static_cast<char>(high * 16 + low);
      // Together with the loop's own step this passes the three characters. Decoded text is not
      // scanned again, so "%252F" becomes "%2F" and not a slash.
      i += 2;
    } else {
      text += segment[i];
    }
  }
  return text;
}

// The segments after `prefix`, when the path begins with it.
std::optional<std::span<const std::string>> after(const Segments& path, std::span<const std::string> prefix) {
  // The size test has to come first, because std::equal reads as many path segments as the prefix
  // has. The span returned points into `path`, which must outlive it.
  if (path.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), path.begin())) return std::nullopt;
  return std::span<const std::string>(path).subspan(prefix.size());
}

// A trailing slash leaves one empty segment, which is no id and so matches nothing. Since segments
// are decoded after the split, "acl%2Fset" is one segment and counts as an id, while "acl/set" is
// two.
std::optional<Tail> tailOf(const TypeSpec& type, std::span<const std::string> rest) {
  if (rest.empty()) return Tail::None;
  if (rest.size() == 1 && !rest[0].empty()) return Tail::Id;
  if (type.hasAclSet && rest.size() == 2 && rest[0] == "acl" && rest[1] == "set") return Tail::AclSet;
  return std::nullopt;
}

std::optional<Route> objectRoute(const TypeSpec& type, std::string_view method, const Segments& path) {
  // The base path's segments are a temporary that ends with this statement; `rest` views only
  // `path`, so it stays valid.
  auto rest = after(path, pathSegments(type.basePath));
  if (!rest) return std::nullopt;
  auto tail = tailOf(type, *rest);
  if (!tail) return std::nullopt;
  auto route = std::ranges::find_if(objectRoutes,
                                    [&](const ObjectRoute& r) { return r.method == method && r.tail == *tail; });
  // A known path with an unsupported method is treated like an unknown one and ends as a 404.
  if (route == objectRoutes.end()) return std::nullopt;
  return Route{route->operation, &type, *tail == Tail::Id ? rest->front() : std::string()};
}

// POST /api/v2/search/<type>, and /api/v2/search/<type>/deleted for kinds with a trash.
std::optional<Route> searchRoute(const TypeSpec& type, std::string_view method, const Segments& path) {
  // At least four segments are needed before path[3] may be read: three of prefix and the kind.
  if (method != "POST" || path.size() < 4 || !std::equal(searchPrefix.begin(), searchPrefix.end(), path.begin()) ||
      path[3] != type.searchType) {
    return std::nullopt;
  }
  if (path.size() == 4) return Route{searchObjects, &type, "", Shelf::Live};
  if (path.size() == 5 && path[4] == "deleted" && type.hasTrash) return Route{searchObjects, &type, "", Shelf::Trash};
  return std::nullopt;
}

// The first match wins, so the order of the kinds decides if two of them could claim the same
// path.
std::optional<Route> findRoute(std::span<const TypeSpec> types, std::string_view method, const Segments& path) {
  for (const TypeSpec& type : types) {
    if (auto route = objectRoute(type, method, path)) return route;
    if (auto route = searchRoute(type, method, path)) return route;
  }
  return std::nullopt;
}

std::string joined(const Segments& path) {
  std::string text;
  for (const std::string& segment : path) text += "/" + segment;
  return text;
}

Reply wrapped(int status, std::string_view result, std::string_view message, const Json& response) {
  Json body{{"status", {{"result", result}, {"message", message}, {"code", status}}}, {"response", response}};
  // Messages can quote decoded path bytes such as "%FF" that are not valid UTF-8. The replace
  // handler substitutes them, where the default one would throw.
  return Reply{status, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

}  // namespace

Reply success(const Json& response) { return wrapped(200, "OK", "", response); }

Reply refusal(const Refusal& refusal) { return wrapped(refusal.status, "ERROR", refusal.message, nullptr); }

// Splitting comes before decoding. Empty segments are kept: "/a//b/" gives "a", "", "b" and "",
// while "/" gives none.
std::vector<std::string> pathSegments(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  std::vector<std::string> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) return segments;
  for (;;) {
    std::size_t slash = path.find('/');
    segments.push_back(percentDecoded(path.substr(0, slash)));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

std::multimap<std::string, std::string> queryParams(std::string_view target) {
  std::multimap<std::string, std::string> params;
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return params;
  std::string query(target.substr(question + 1));
  // Has to happen before the percent decoding, so that "%2B" still yields a real plus sign.
  std::ranges::replace(query, '+', ' ');
  for (std::string_view rest = query; !rest.empty();) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    // The extra one skips the ampersand; the last pair has none, and the minimum keeps the removal
    // within the text.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    // Only the first equals sign splits, so "a=b=c" gives "b=c", and a name without one gets an
    // empty value.
    params.emplace(percentDecoded(pair.substr(0, equals)),
                   equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1)));
  }
  return params;
}

// Keeps a view of the kinds and a reference to the store, so both must outlive the router.
Router::Router(std::span<const TypeSpec> types, Store& store) : types_(types), store_(store) {}

// An engaged optional from a handler ends the search, so the specialised handlers take precedence
// over the general routes.
Reply Router::answer(const Call& call) const {
  if (auto chart = chartReply(call)) return *chart;
  if (auto dashboard = dashboardReply(store_, call)) return *dashboard;
  if (auto access = accessReply(store_, types_, call)) return *access;
  if (auto externalId = awsExternalIdReply(store_, types_, call)) return *externalId;
  auto route = findRoute(types_, call.method, call.segments);
  if (!route) return refusal({404, base::format("no route for %s %s", call.method, joined(call.segments))});
  Outcome outcome = route->operation(store_, *route, call);
  if (!outcome) return refusal(outcome.error());
  if (!*outcome) return Reply{200, ""};
  return success(**outcome);
}

}  // namespace sandbox
