#pragma once

#include <optional>

#include "sandbox/router.hpp"

namespace sandbox {

// GET /api/v2/chart/api: for any query, one series made up from the query text and the
// window alone, so that the same query over the same window always answers the same
// points. Like the service's, the answer is bare JSON, without the envelope; a refusal
// travels in the envelope as every other one does.
//
// Parameters: "q" the query and "s" the start (seconds since the epoch) are required;
// "e" the end (default now), "g" the granularity (s, m, h or d), "p" the most points
// (default 100) and "n" a name are optional; the others are accepted and ignored.
//
// Nothing when the call is not a chart query.
std::optional<Reply> chartReply(const Call& call);

}  // namespace sandbox
