#include "provider/resource_cloud_integration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "provider/resource_cloud_integration_aws.hpp"
#include "provider/resources.hpp"

namespace provider {
namespace {

using orvant::CloudIntegration;
using plugin::Value;

// The frame routes only the AWS names to the AWS family's decoder and encoder; called for
// another kind, they refuse rather than fill or write the wrong configuration.
TEST(AwsIntegration, TheDecoderAndEncoderRefuseAServiceOtherThanTheirThree) {
  plugin::Schema schema = resourceCloudIntegration(kEc2Integration).schema;
  plugin::ResourceHandle d(schema, Value(), Value::map({{"service", "EC2"}, {"role_arn", "arn:r"}}));
  CloudIntegration integration{.Service = "GCP"};
  const std::string refusal = "invalid service, expected one of CLOUDWATCH, CLOUDTRAIL, or EC2. got GCP";
  EXPECT_EQ(kEc2Integration.decode(d, integration).error().message, refusal);
  EXPECT_FALSE(integration.EC2 || integration.CloudWatch || integration.CloudTrail || integration.GCP);
  EXPECT_EQ(kEc2Integration.encode(integration, d).error().message, refusal);

  integration.Service = "EC2";
  ASSERT_TRUE(kEc2Integration.decode(d, integration));
  ASSERT_TRUE(integration.EC2 && integration.EC2->BaseCredentials);
  EXPECT_EQ(integration.EC2->BaseCredentials->RoleARN, "arn:r");
  EXPECT_EQ(integration.EC2->HostNameTags, std::nullopt);
}

// Run over every kind that joins: a kind's own attribute named like a common one would be
// dropped without a word.
TEST(CloudIntegrationFrame, EveryKindCarriesTheCommonAttributesAndItsOwnServiceName) {
  for (const CloudIntegrationKind* kind : cloudIntegrationKinds()) {
    SCOPED_TRACE(kind->type);
    plugin::ResourceDefinition definition = resourceCloudIntegration(*kind);
    plugin::Schema own = kind->attributes();
    for (const char* name : {"name", "additional_tags", "force_save", "service", "service_refresh_rate_in_minutes"}) {
      EXPECT_TRUE(definition.schema.contains(name)) << name;
      EXPECT_FALSE(own.contains(name)) << name << " is the frame's";
    }
    EXPECT_EQ(definition.schema.size(), own.size() + 5);
    const plugin::Attribute& service = definition.schema.at("service");
    EXPECT_TRUE(service.isRequired() && service.isForceNew());
    EXPECT_EQ(service.resolveDefault().value(), Value(std::string(kind->service)));
    EXPECT_TRUE(service.validator()(Value(std::string(kind->service)), "service").errors.empty());
    EXPECT_TRUE(definition.importById);
    EXPECT_FALSE(definition.description.empty());
  }
}

// So do the other kinds that check the name (all but Tesla, which takes what the tables hand
// it), each with its own message.
TEST(CloudIntegrationKinds, RefuseAnotherServiceWithTheirOwnMessage) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"GCP", "invalid service, expected one of GCP or GCPBILLING. got %s"},
      {"GCPBILLING", "invalid service, expected one of GCP or GCPBILLING. got %s"},
      {"AZURE", "invalid service, expected one of AZURE or AZUREACTIVITYLOG. got %s"},
      {"AZUREACTIVITYLOG", "invalid service, expected one of AZURE or AZUREACTIVITYLOG. got %s"},
      {"NEWRELIC", "invalid service, expected NEWRELIC. got %s"},
      {"APPDYNAMICS", "invalid service, expected APPDYNAMICS. got %s"},
  };
  auto kinds = cloudIntegrationKinds();
  for (const auto& [service, message] : cases) {
    SCOPED_TRACE(service);
    auto kind = std::ranges::find(kinds, service, &CloudIntegrationKind::service);
    ASSERT_NE(kind, kinds.end());
    plugin::Schema schema = plugin::withIdAttribute(resourceCloudIntegration(**kind).schema);
    plugin::ResourceHandle d(schema, plugin::Value(), plugin::Value::map({}));
    // Another kind's name, and one in lower case: service names are compared exactly.
    for (const std::string other : {"CLOUDWATCH", "gcp"}) {
      orvant::CloudIntegration integration{.Service = other};
      auto decoded = (*kind)->decode(d, integration);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message, base::format(message, other));
      EXPECT_FALSE(integration.GCP || integration.GCPBilling || integration.Azure || integration.AzureActivityLog ||
                   integration.NewRelic || integration.AppDynamics);
      auto encoded = (*kind)->encode(integration, d);
      ASSERT_FALSE(encoded);
      EXPECT_EQ(encoded.error().message, base::format(message, other));
    }
  }
}

}  // namespace
}  // namespace provider
