/*
 * Issues, looks up and deletes AWS external ids, which are stored as objects of the kind whose
 * base path matches; the answer is just the object's "id". Once a path belongs to this kind, a
 * call that fits none of the three operations gets a 404 here, not an empty result, which would
 * pass it on to other routes.
 */
#include "sandbox/aws_external_ids.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {
namespace {

constexpr std::string_view basePath = "/api/v2/cloudintegration/awsExternalId";

// Reads "id" from a constant object, so each object the store returns must have that member.
Reply replied(const Answer<Json>& object) {
  if (!object) return refusal(object.error());
  return success((*object)["id"]);
}

bool startsWith(const std::vector<std::string>& segments, std::string_view path) {
  std::vector<std::string> prefix = pathSegments(path);
  return segments.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), segments.begin());
}

Reply noRoute(const Call& call, std::string_view path) {
  return refusal({404, base::format("no route for %s %s", call.method, path)});
}

}  // namespace

std::optional<Reply> awsExternalIdReply(Store& store, std::span<const TypeSpec> types, const Call& call) {
  auto type = std::ranges::find(types, basePath, &TypeSpec::basePath);
  if (type == types.end()) return std::nullopt;
  std::string searchPath = "/api/v2/search/" + std::string(type->searchType);
  // The search path lies outside the base path and therefore needs its own test.
  if (startsWith(call.segments, searchPath)) return noRoute(call, searchPath);
  if (!startsWith(call.segments, basePath)) return std::nullopt;

  std::size_t rest = call.segments.size() - pathSegments(basePath).size();
  if (rest == 0 && call.method == "POST") return replied(store.create(*type, Json::object()));
  if (rest == 1 && !call.segments.back().empty()) {
    const std::string& id = call.segments.back();
    if (call.method == "GET") return replied(store.get(*type, id));
    if (call.method == "DELETE") return replied(store.remove(*type, id, true));
  }
  return noRoute(call, basePath);
}

}  // namespace sandbox
