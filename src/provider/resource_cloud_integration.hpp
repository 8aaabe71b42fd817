#pragma once

// The cloud integration resources: one resource in many shapes. Every kind registers one
// monitored cloud or service as a CloudIntegration; kinds differ only in their service name
// and in the attributes of their configuration. A kind is one row:
//
//   const CloudIntegrationKind kCloudWatchIntegration{
//       .type = "orvant_cloud_integration_cloudwatch", .service = "CLOUDWATCH",
//       .summary = "...", .attributes = [] { return cloudWatchAttributes().schema(); },
//       .decode = decodeAwsIntegration, .encode = encodeAwsIntegration};
//
// and the frame gives every kind the common attributes, `service`, the four callbacks and
// import by identifier. A new kind is a file of its own holding its row, a declaration
// below, and an entry in the kinds table of resource_cloud_integration.cpp.

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"

namespace provider {

// Reads the kind's attributes and stores a new configuration record in the integration's
// field for that kind, and nothing else.
using DecodeCloudIntegration = base::Status (*)(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration);
// Writes the kind's attributes into state from the integration's configuration for that kind;
// a configuration or credentials the integration lacks are written as empty values.
using EncodeCloudIntegration = base::Status (*)(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

struct CloudIntegrationKind {
  std::string_view type;     // the resource type, "orvant_cloud_integration_cloudwatch"
  std::string_view service;  // the service name the kind carries, "CLOUDWATCH"
  std::string_view summary;  // what an object of the type is, for users
  plugin::Schema (*attributes)();  // the kind's own attributes, beside the common ones
  DecodeCloudIntegration decode;
  EncodeCloudIntegration encode;
};

extern const CloudIntegrationKind kCloudWatchIntegration;
extern const CloudIntegrationKind kCloudTrailIntegration;
extern const CloudIntegrationKind kEc2Integration;
extern const CloudIntegrationKind kGcpIntegration;
extern const CloudIntegrationKind kGcpBillingIntegration;
extern const CloudIntegrationKind kAzureIntegration;
extern const CloudIntegrationKind kAzureActivityLogIntegration;
extern const CloudIntegrationKind kNewRelicIntegration;
extern const CloudIntegrationKind kAppDynamicsIntegration;
extern const CloudIntegrationKind kTeslaIntegration;

// Every kind, in the order the provider lists them.
std::span<const CloudIntegrationKind* const> cloudIntegrationKinds();

// The resource definition of one kind.
plugin::ResourceDefinition resourceCloudIntegration(const CloudIntegrationKind& kind);

// `service`: required, force-new, defaulting to the kind's service name and accepting
// nothing else.
plugin::Attribute serviceSchemaDefinition(std::string service);

// Fills the configuration of the kind that `service` names.
base::Status decodeCloudIntegration(orvant::CloudIntegration& integration, const plugin::ResourceHandle& d);
// Writes the attributes of the kind that the integration's Service names.
base::Status encodeCloudIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

base::Status resourceCloudIntegrationCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceCloudIntegrationDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

}  // namespace provider
