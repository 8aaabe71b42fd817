#include "provider/resource_cloud_integration.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/log.hpp"
#include "provider/attributes.hpp"
#include "provider/lock_table.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceCloudIntegrationCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::CloudIntegration;
using orvant::CloudIntegrations;
using plugin::Kind;

namespace {

// Every kind of integration. A kind joins with a file of its own that defines its row, the
// row's declaration in the header, and one entry here; the frame finds a kind's decoder and
// encoder in this table by the service name.
constexpr std::array kinds{&kCloudWatchIntegration,
                           &kCloudTrailIntegration,
                           &kEc2Integration,
                           &kGcpIntegration,
                           &kGcpBillingIntegration,
                           &kAzureIntegration,
                           &kAzureActivityLogIntegration,
                           &kNewRelicIntegration,
                           &kAppDynamicsIntegration,
                           &kTeslaIntegration};

// Creates of every kind go one at a time, and so do updates, while a create and an update
// may overlap; each lock covers the one request.
constexpr const char* kCreateLock = "cloud_integration_create";
constexpr const char* kUpdateLock = "cloud_integration_update";

// The kind a service name stands for; names are compared exactly, case included.
const CloudIntegrationKind* kindOf(std::string_view service) {
  auto found = std::ranges::find(kinds, service, &CloudIntegrationKind::service);
  return found == kinds.end() ? nullptr : *found;
}

// The attributes every kind has but `service`, whose schema is the kind's own.
const Attributes<CloudIntegration>& commonAttributes() {
  static const Attributes<CloudIntegration> rows = {
      field("name", &CloudIntegration::Name,
            plugin::string().required().description("The name of the integration, as the service lists it.")),
      field("additional_tags", &CloudIntegration::AdditionalTags,
            plugin::mapOf(Kind::String)
                .optional()
                .description("Point tags, by name, that the service adds to every metric the integration brings in. "
                             "Left out, none.")),
      // Sent, never read back: the service does not say whether a save was forced.
      AttributeRow<CloudIntegration>{
          .name = "force_save",
          .schema = plugin::boolean().optional().description(
              "Asks the service to save the integration even where its own checks of the settings would refuse "
              "it. Sent, when true, with every create and update; never read back. Left out, false, which is "
              "not sent."),
          .fill = [](const plugin::ResourceHandle& d,
                     CloudIntegration& integration) { integration.ForceSave = d.value("force_save").asBool(); }},
      field("service_refresh_rate_in_minutes", &CloudIntegration::ServiceRefreshRateInMins,
            plugin::integer().optional().defaultValue(5).description(
                "How often, in minutes, the service fetches data from the cloud. Left out, 5; 0 is not sent, and "
                "the service's own value is read back.")),
  };
  return rows;
}

std::string serviceOf(const plugin::ResourceHandle& d) { return d.value("service").asString(); }

// The configuration's values in the integration: the common attributes and the kind's
// configuration record, which replaces the one the integration held.
base::Status bind(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  commonAttributes().fill(d, integration);
  integration.Service = serviceOf(d);
  if (auto decoded = decodeCloudIntegration(integration, d); !decoded) {
    return base::wrapf(decoded.error(), "error binding state to orvant.CloudIntegration. %s", decoded.error().message);
  }
  return {};
}

// The integration the handle names, found by a search; one the service no longer has, by an
// empty search or a 404, is forgotten.
base::Result<std::optional<CloudIntegration>> findIntegration(plugin::ResourceHandle& d,
                                                              const CloudIntegrations& integrations) {
  auto found = findOrForget(d, integrations, orvant::isNotFound);
  if (!found)
    return base::wrapf(found.error(), "unable to find CloudIntegration with ID %s. %s", d.id(), found.error().message);
  return found;
}

}  // namespace

std::span<const CloudIntegrationKind* const> cloudIntegrationKinds() { return kinds; }

const CloudIntegrationKind* CloudIntegrationKind::kindFor(std::string_view name) const {
  if (family == nullptr) return this;
  auto found = std::ranges::find_if(kinds, [&](const CloudIntegrationKind* kind) {
    return kind->family == family && kind->service == name;
  });
  return found == kinds.end() ? nullptr : *found;
}

base::Status CloudIntegrationKind::decode(const plugin::ResourceHandle& d, CloudIntegration& integration) const {
  const CloudIntegrationKind* kind = kindFor(integration.Service);
  if (kind == nullptr) return base::failf(family->refusal, integration.Service);
  kind->fill_(d, integration);
  return {};
}

base::Status CloudIntegrationKind::encode(const CloudIntegration& integration, plugin::ResourceHandle& d) const {
  const CloudIntegrationKind* kind = kindFor(integration.Service);
  if (kind == nullptr) return base::failf(family->refusal, integration.Service);
  kind->store_(integration, d);
  return {};
}

plugin::Attribute serviceSchemaDefinition(std::string service) {
  return plugin::string()
      .required()
      .forceNew()
      .defaultFunc([service] { return plugin::Value(service); })
      .allowedValues({service})
      .validator([service](const plugin::Value& value, const std::string&) {
        plugin::ValidationResult result;
        if (value.asString() != service)
          result.errors.push_back(base::format("invalid service, got %s", value.asString()));
        return result;
      })
      .description("The service name of the integration's kind; any other value is refused.");
}

plugin::ResourceDefinition resourceCloudIntegration(const CloudIntegrationKind& kind) {
  plugin::Schema schema = commonAttributes().schema();
  schema.insert_or_assign("service", serviceSchemaDefinition(std::string(kind.service)));
  schema.merge(kind.attributes());
  return {
      .description = std::string(kind.summary) + std::string(kDeletedForGood),
      .schema = std::move(schema),
      .create = resourceCloudIntegrationCreate,
      .read = resourceCloudIntegrationRead,
      .update = resourceCloudIntegrationUpdate,
      .remove = resourceCloudIntegrationDelete,
      .importById = true,
      .importIdentifier = {.description = "the integration's identifier (its `id`)",
                           .example = "5c9e2a7d-3f1b-4d6e-8a0c-7b4f1e2d9a65"},
  };
}

base::Status decodeCloudIntegration(CloudIntegration& integration, const plugin::ResourceHandle& d) {
  std::string service = serviceOf(d);
  const CloudIntegrationKind* kind = kindOf(service);
  if (kind == nullptr) return base::failf("invalid service \"%s\" specified", service);
  return kind->decode(d, integration);
}

base::Status encodeCloudIntegration(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  const CloudIntegrationKind* kind = kindOf(integration.Service);
  if (kind == nullptr) return base::failf("invalid service \"%s\" specified", integration.Service);
  return kind->encode(integration, d);
}

base::Status resourceCloudIntegrationCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto integrations = orvant::CloudIntegrations(orvanterOf(meta));
  CloudIntegration integration;
  if (auto bound = bind(d, integration); !bound) return bound;
  auto created = createAndAssignId(d, integrations, integration,
                                   "error creating Cloud Integration for service %s. got %s", serviceOf(d),
                                   kCreateLock);
  if (!created) return created;
  return resourceCloudIntegrationRead(d, meta);
}

// Stores are not checked: an integration imported into a type of another kind carries
// attributes this type does not declare, and the rest is still written.
base::Status resourceCloudIntegrationRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto integrations = orvant::CloudIntegrations(orvanterOf(meta));
  auto found = findIntegration(d, integrations);
  if (!found || !*found) return statusOf(found);
  const CloudIntegration& integration = **found;
  (void)commonAttributes().store(integration, d);
  (void)d.store("service", integration.Service);
  return encodeCloudIntegration(integration, d);
}

base::Status resourceCloudIntegrationUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto integrations = orvant::CloudIntegrations(orvanterOf(meta));
  auto found = findIntegration(d, integrations);
  if (!found || !*found) return statusOf(found);
  // The service's bookkeeping, found above, travels back unchanged; its last error does not.
  CloudIntegration integration = std::move(**found);
  integration.LastErrorEvent.reset();
  if (auto bound = bind(d, integration); !bound) return bound;
  base::Status updated;
  {
    KeyedLocks::Guard held(keyedLocks, kUpdateLock);
    updated = integrations.Update(integration);
  }
  if (!updated) {
    // The message users see names the integration only; the cause goes to the log.
    base::logf("[ERROR] updating CloudIntegration %s: %s", d.id(), updated.error().message);
    return base::failf("unable to update CloudIntegration with id %s", d.id());
  }
  return resourceCloudIntegrationRead(d, meta);
}

base::Status resourceCloudIntegrationDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto integrations = orvant::CloudIntegrations(orvanterOf(meta));
  auto found = findIntegration(d, integrations);
  if (!found) return std::unexpected(found.error());
  if (*found) {
    // Removed for good rather than moved to the service's trash.
    if (auto deleted = integrations.Delete(**found, true); !deleted) {
      return base::wrapf(deleted.error(), "error deleting Cloud Integration. %s", deleted.error().message);
    }
  }
  d.assignId("");
  return {};
}

}  // namespace provider
