// A kind's decoder or encoder given an integration of another service, which the frame's
// tables never do, refuses it with that kind's message instead of filling the wrong record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "provider/resource_cloud_integration.hpp"

namespace provider {
namespace {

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
