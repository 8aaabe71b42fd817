/*
 * Sends one object's access lists to the service, passing on the first failure from encoding or
 * sending, and refuses an empty id before any request is made.
 */
#include "client/access_control_lists.hpp"

#include "client/common.hpp"

namespace orvant {

Status putEntityACL(std::string_view id, const std::vector<std::string>& canView,
                    const std::vector<std::string>& canModify, std::string_view basePath, const Orvanter& client) {
  if (id.empty()) return base::fail("id must not be empty");
  // The body is an array even for one object, hence the vector with a single entry.
  auto body = json::encode(std::vector<ACLEntry>{{std::string(id), canView, canModify}});
  if (!body) return std::unexpected(body.error());
  auto answer = send(client, "PUT", base::format("%s/acl/set", basePath), std::nullopt, std::move(*body));
  if (!answer) return std::unexpected(answer.error());
  if (!answer->empty()) return base::failf("expected no response, got %s", *answer);
  return {};
}

}  // namespace orvant
