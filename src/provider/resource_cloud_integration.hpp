#pragma once

// The cloud integration resources: one resource in many shapes. Every kind registers one
// monitored cloud or service as a CloudIntegration; kinds differ only in their service name
// and in the attributes of their configuration. A kind is one row:
//
//   const CloudIntegrationKind kCloudWatchIntegration = CloudIntegrationRow<CloudWatchConfiguration>{
//       .type = "orvant_cloud_integration_cloudwatch", .service = "CLOUDWATCH", .summary = "...",
//       .member = &CloudIntegration::CloudWatch, .attributes = cloudWatchAttributes,
//       .family = &kAwsIntegrations};
//
// from which the kind's decoder and encoder are made, and the frame gives every kind the
// common attributes, `service`, the four callbacks and import by identifier. A new kind is a
// file of its own holding its row and its attribute rows, the row's declaration below, and
// an entry in the kinds table of resource_cloud_integration.cpp.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/cloud_integration.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/schema.hpp"
#include "provider/attributes.hpp"

namespace provider {

// Kinds that share a decoder and an encoder, which accept the service name of any kind of
// the family and refuse every other with the family's message (a "%s" for the name). The
// frame hands a kind only its own name; the refusal answers a direct call.
struct CloudIntegrationFamily {
  const char* refusal;
};

// What a kind is declared as: the record member its configuration fills and the attribute
// rows that fill it and read it back.
template <class C>
struct CloudIntegrationRow {
  std::string_view type;     // the resource type, "orvant_cloud_integration_cloudwatch"
  std::string_view service;  // the service name the kind carries, "CLOUDWATCH"
  std::string_view summary;  // what an object of the type is, for users
  std::optional<C> orvant::CloudIntegration::*member;
  const Attributes<C>& (*attributes)();  // the kind's own attributes, beside the common ones
  // Without a family, the kind's decoder and encoder take whatever service name they are given.
  const CloudIntegrationFamily* family = nullptr;
  // Written after the rows, for what no row can say.
  void (*alsoEncode)(const C& configuration, plugin::ResourceHandle& d) = nullptr;
};

class CloudIntegrationKind {
 public:
  template <class C>
  CloudIntegrationKind(const CloudIntegrationRow<C>& row)  // NOLINT: a kind is written as its row
      : type(row.type),
        service(row.service),
        summary(row.summary),
        family(row.family),
        schema_([attributes = row.attributes] { return attributes().schema(); }),
        // A new configuration on every decode, so nothing of what the service held stays.
        fill_([member = row.member, attributes = row.attributes](const plugin::ResourceHandle& d,
                                                                 orvant::CloudIntegration& integration) {
          integration.*member = attributes().made(d);
        }),
        // An integration without its configuration is stored with it empty, so that the next
        // plan shows what the configuration would set. Stores that fail are left alone: they
        // are names this type does not declare, met when an integration of another kind was
        // imported.
        store_([member = row.member, attributes = row.attributes,
                also = row.alsoEncode](const orvant::CloudIntegration& integration, plugin::ResourceHandle& d) {
          C configuration = (integration.*member).value_or(C{});
          attributes().storeEach(configuration, d);
          if (also != nullptr) also(configuration, d);
        }) {}

  std::string_view type;
  std::string_view service;
  std::string_view summary;
  const CloudIntegrationFamily* family;

  // The kind's own attributes.
  plugin::Schema attributes() const { return schema_(); }
  // Stores a new configuration record in the integration's member for the kind that the
  // integration's Service names among this kind's family, and nothing else.
  base::Status decode(const plugin::ResourceHandle& d, orvant::CloudIntegration& integration) const;
  // Writes the attributes of that kind into state from the integration's configuration; a
  // configuration or credentials the integration lacks are written as empty values.
  base::Status encode(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d) const;

 private:
  // The kind of this one's family that carries `service`; none when the family has no such kind.
  const CloudIntegrationKind* kindFor(std::string_view service) const;

  std::function<plugin::Schema()> schema_;
  std::function<void(const plugin::ResourceHandle&, orvant::CloudIntegration&)> fill_;
  std::function<void(const orvant::CloudIntegration&, plugin::ResourceHandle&)> store_;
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

// `service`: required, force-new, defaulting to the kind's service name and accepting
// nothing else.
plugin::Attribute serviceSchemaDefinition(std::string service);

// Fills the configuration of the kind that `service` names.
base::Status decodeCloudIntegration(orvant::CloudIntegration& integration, const plugin::ResourceHandle& d);
// Writes the attributes of the kind that the integration's Service names.
base::Status encodeCloudIntegration(const orvant::CloudIntegration& integration, plugin::ResourceHandle& d);

}  // namespace provider
