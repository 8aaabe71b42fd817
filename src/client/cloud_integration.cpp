#include "client/cloud_integration.hpp"

#include "client/common.hpp"

namespace orvant {

namespace {

std::string externalIdsPath() { return std::string(kCloudIntegrationService.basePath) + "/awsExternalId"; }

}  // namespace

Result<std::string> CloudIntegrations::CreateAwsExternalID() const {
  // The service expects a JSON text as the body, and the empty one will do.
  const std::string nothing;
  std::string id;
  if (auto created = crudWithPayload(client_, "POST", externalIdsPath(), &nothing, &id); !created) {
    return std::unexpected(created.error());
  }
  return id;
}

Status CloudIntegrations::DeleteAwsExternalID(std::string& id) const {
  auto deleted = crudWithPayload(client_, "DELETE", objectPath(externalIdsPath(), id), nullptr, nullptr);
  if (!deleted) return deleted;
  id.clear();
  return {};
}

Status CloudIntegrations::VerifyAwsExternalID(std::string_view id) const {
  return crudWithPayload(client_, "GET", objectPath(externalIdsPath(), id), nullptr, nullptr);
}

}  // namespace orvant
