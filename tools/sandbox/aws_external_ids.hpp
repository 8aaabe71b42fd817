#pragma once

#include <optional>
#include <span>

#include "sandbox/router.hpp"

namespace sandbox {

// The AWS external ids under "/api/v2/cloudintegration/awsExternalId": POST issues a new one
// and answers its text, GET of one answers it when it is known and 404 otherwise, DELETE
// removes it. They are objects of the kind with that base path in the store, so that a data
// file keeps them too; no other route reaches them (no search, no PUT).
//
// Nothing when the call is not for them.
std::optional<Reply> awsExternalIdReply(Store& store, std::span<const TypeSpec> types, const Call& call);

}  // namespace sandbox
