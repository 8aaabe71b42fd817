#pragma once

#include <optional>

#include "sandbox/router.hpp"

namespace sandbox {

// What dashboards have beyond the other kinds:
//   - POST /api/v2/dashboard/{id}/tag with a JSON list of texts replaces the dashboard's
//     tags with the list (an empty one removes them all) and answers a null response; 400
//     for a body that is not a list of texts.
//   - PUT /api/v2/dashboard/{id} replaces the dashboard as for the other kinds but keeps its
//     access lists: a dashboard's lists change through /acl/set alone, so that the "acl"
//     the client always sends in the body (empty when it manages the lists separately)
//     does not wipe them.
// 404 for an unknown dashboard. Nothing when the call is neither.
std::optional<Reply> dashboardReply(Store& store, const Call& call);

}  // namespace sandbox
