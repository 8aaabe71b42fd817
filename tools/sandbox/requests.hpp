#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sandbox/answer.hpp"

namespace sandbox {

// One "EXACT" condition of a search: the object's top-level member `key` matches `value`.
struct Condition {
  std::string key;
  std::string value;
};

// The body of POST /api/v2/search/<type>, checked.
struct SearchQuery {
  std::vector<Condition> conditions;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};

// One element of the list sent to <base>/acl/set.
struct AclEntry {
  std::string entityId;
  std::vector<std::string> viewAcl;
  std::vector<std::string> modifyAcl;
};

// The page size when the client asks for none.
inline constexpr std::int64_t defaultSearchLimit = 100;

Answer<SearchQuery> parseSearchQuery(const Json& body);
Answer<std::vector<AclEntry>> parseAclEntries(const Json& body);

}  // namespace sandbox
