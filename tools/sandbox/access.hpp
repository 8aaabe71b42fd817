#pragma once

#include <optional>
#include <span>

#include "sandbox/router.hpp"
#include "sandbox/store.hpp"
#include "sandbox/types.hpp"

namespace sandbox {

// What users, user groups and roles do beyond the common object routes:
//
//   POST   /api/v2/user?sendEmail=B         {"emailAddress", "groups", "userGroups"}: the user
//                                            is named by the address ("identifier")
//   GET    /api/v2/user/ID, PUT ...          the user itself, without the envelope
//   POST   /api/v2/usergroup/ID/addUsers     [user ids]; removeUsers likewise
//   POST   /api/v2/role/ID/addAssignees      [user or group ids]; removeAssignees refuses a
//                                            list none of which is assigned
//   POST   /api/v2/role/grant/PERMISSION     [role ids]; revoke likewise
//
// Nothing when the call is none of these; the common routes then serve it.
std::optional<Reply> accessReply(Store& store, std::span<const TypeSpec> types, const Call& call);

// Creates the default group "Everyone" unless the store has it already.
base::Status seedDefaultGroup(Store& store, std::span<const TypeSpec> types);

}  // namespace sandbox
