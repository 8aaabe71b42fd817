/*
 * Gives the placeholder parameters their hand-written JSON form and posts a dashboard's tag list.
 */
#include "client/dashboard.hpp"

#include "client/common.hpp"

namespace orvant {

base::Status jsonWrite(json::Writer& writer, const DashboardParameters&) {
  writer.beginObject();
  writer.endObject();
  return {};
}

// An object is accepted without a look at its members, and null counts as none; a list, text or
// number there is an error.
base::Status jsonRead(const json::Node& node, DashboardParameters&) {
  if (node.isNull() || node.kind() == json::Node::Kind::Object) return {};
  return json::detail::wrongKind("an object", node.kind());
}

Status Dashboards::SetTags(std::string_view id, const std::vector<std::string>& tags) const {
  auto body = json::encode(tags);
  if (!body) return std::unexpected(body.error());
  auto answer = send(client_, "POST", objectPath(kDashboardService.basePath, id) + "/tag", std::nullopt,
                     std::move(*body));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace orvant
