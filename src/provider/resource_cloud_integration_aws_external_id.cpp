/*
 * Issues, verifies and deletes an AWS external id at the service, with the id itself as the
 * object's identifier. The definition ties the three callbacks to a type with an empty schema, so
 * nothing passes between them but the identifier in the handle: create assigns it, read confirms
 * or clears it, and delete clears it once the service has removed it. Create has to run first,
 * since the other two send d.id() to the service.
 */
#include "provider/resources.hpp"

#include <string>

#include "client/cloud_integration.hpp"
#include "client/common.hpp"
#include "plugin/handle.hpp"
#include "provider/meta.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceCloudIntegrationAwsExternalIdCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationAwsExternalIdRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationAwsExternalIdDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

plugin::ResourceDefinition resourceCloudIntegrationAwsExternalId() {
  // No update callback is given: with an empty schema there is no attribute that could change in
  // place.
  return {
      .description =
          "An external id issued by the Orvant service for AWS: the trust policy of the AWS role that an "
          "AWS integration names requires it, and the integration gives it in its `external_id`. The "
          "object's identifier is the external id itself; it has no other attributes, and a new one is "
          "issued only when the object is replaced.",
      .schema = {},
      .create = resourceCloudIntegrationAwsExternalIdCreate,
      .read = resourceCloudIntegrationAwsExternalIdRead,
      .remove = resourceCloudIntegrationAwsExternalIdDelete,
      .importById = true,
      .importIdentifier = {.description = "the external id itself (its `id`)", .example = "a3f81c6e0b2d4975"},
  };
}

// No read-back: the answer is the whole object.
base::Status resourceCloudIntegrationAwsExternalIdCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto created = orvant::CloudIntegrations(orvanterOf(meta)).CreateAwsExternalID();
  if (!created) return base::wrapf(created.error(), "error creating AWS External ID. %s", created.error().message);
  // An empty one could never be read or deleted again, and would mark the object as gone.
  if (created->empty()) {
    return madeWithoutId(base::failf("error creating AWS External ID. %s", "the service's answer carries no id"));
  }
  // Moved out last, after the checks above that still read it.
  d.assignId(std::move(*created));
  return {};
}

base::Status resourceCloudIntegrationAwsExternalIdRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  std::string id = d.id();
  auto verified = orvant::CloudIntegrations(orvanterOf(meta)).VerifyAwsExternalID(id);
  if (!verified) {
    // A not-found answer clears the identifier and counts as a successful read. Any other failure
    // returns an error and leaves the identifier as it was, so an object that may still exist is
    // not dropped from the state.
    if (orvant::isNotFound(verified.error())) {
      d.assignId("");
      return {};
    }
    return base::wrapf(verified.error(), "unable to find AWS External ID %s. %s", id, verified.error().message);
  }
  d.assignId(std::move(id));
  return {};
}

base::Status resourceCloudIntegrationAwsExternalIdDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  std::string id = d.id();
  // A failed call returns before the identifier is cleared, so the object stays known and its
  // deletion can be tried again.
  if (auto deleted = orvant::CloudIntegrations(orvanterOf(meta)).DeleteAwsExternalID(id); !deleted) {
    return base::wrapf(deleted.error(), "error deleting AWS External ID. %s", deleted.error().message);
  }
  d.assignId("");
  return {};
}

}  // namespace provider
