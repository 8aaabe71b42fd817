#include <string>
#include <vector>

#include "provider/attributes.hpp"
#include "provider/common.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

using orvant::AppDynamicsConfiguration;
using plugin::Kind;

namespace {

// One of the switches of what is fetched; only the rollup is on unless said otherwise. The
// service is sent a switch only when it is on, so false leaves the service's own choice.
AttributeRow<AppDynamicsConfiguration> fetches(std::string name, bool AppDynamicsConfiguration::*member,
                                               std::string what, bool byDefault = false) {
  return field(name, member,
               plugin::boolean().optional().defaultValue(byDefault).description(
                   "Whether the service fetches " + what + ". Left out, " + (byDefault ? "true" : "false") +
                   ". False is not sent: the service then applies its own default."));
}

const Attributes<AppDynamicsConfiguration>& appDynamicsAttributes() {
  using C = AppDynamicsConfiguration;
  static const Attributes<C> rows = {
      field("user_name", &C::UserName,
            plugin::string().required().description("The AppDynamics user that the service signs in as.")),
      field("controller_name", &C::ControllerName,
            plugin::string().required().description("The name of the AppDynamics controller to read from.")),
      sentOnly("encrypted_password", &C::EncryptedPassword,
               plugin::string().required().sensitive().description(
                   "The user's password, encrypted. The service never gives it back: the state keeps "
                   "it as applied, and every update sends it again.")),
      fetches("enable_rollup", &C::EnableRollup, "metrics rolled up over time", true),
      fetches("enable_error_metrics", &C::EnableErrorMetrics, "error metrics"),
      fetches("enable_business_trx_metrics", &C::EnableBusinessTrxMetrics, "business transaction metrics"),
      fetches("enable_backend_metrics", &C::EnableBackendMetrics, "backend metrics"),
      fetches("enable_overall_perf_metrics", &C::EnableOverallPerfMetrics, "overall application performance metrics"),
      fetches("enable_individual_node_metrics", &C::EnableIndividualNodeMetrics, "the metrics of individual nodes"),
      fetches("enable_app_infra_metrics", &C::EnableAppInfraMetrics, "application infrastructure metrics"),
      fetches("enable_service_endpoint_metrics", &C::EnableServiceEndpointMetrics, "service endpoint metrics"),
      // Always sent, as an empty list when no filter is configured, never as null.
      AttributeRow<C>{.name = "app_filter_regex",
                      .schema = plugin::listOf(Kind::String)
                                    .optional()
                                    .description("Regular expressions; only the applications whose names match "
                                                 "one of them are read. Left out, an empty list is sent."),
                      .fill =
                          [](const plugin::ResourceHandle& d, C& configuration) {
                            configuration.AppFilterRegex = decodeTypeListToString(d, "app_filter_regex");
                          },
                      .read =
                          [](const C& configuration) {
                            return textList(configuration.AppFilterRegex.value_or(std::vector<std::string>{}));
                          }},
  };
  return rows;
}

constexpr CloudIntegrationFamily kAppDynamicsOnly{.refusal = "invalid service, expected APPDYNAMICS. got %s"};

}  // namespace

const CloudIntegrationKind kAppDynamicsIntegration = CloudIntegrationRow<AppDynamicsConfiguration>{
    .type = "orvant_cloud_integration_app_dynamics",
    .service = "APPDYNAMICS",
    .summary =
        "An integration of the Orvant service with AppDynamics: signed in to the given controller, the "
        "service fetches the metrics of its applications, of the kinds that the `enable_` flags select.",
    .member = &orvant::CloudIntegration::AppDynamics,
    .attributes = appDynamicsAttributes,
    .family = &kAppDynamicsOnly,
};

}  // namespace provider
