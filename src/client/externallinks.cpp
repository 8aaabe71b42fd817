#include "client/externallinks.hpp"

namespace orvant::detail {

Status checkExternalLink(const ExternalLink& link) {
  if (link.Name.empty() || link.Description.empty() || link.Template.empty()) {
    // Callers match this text as it stands, misspelling included.
    return base::fail("externa link name, description, and template must be specified");
  }
  return {};
}

}  // namespace orvant::detail
