#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

using orvant::TeslaConfiguration;

namespace {

const Attributes<TeslaConfiguration>& teslaAttributes() {
  static const Attributes<TeslaConfiguration> rows = {
      field("email", &TeslaConfiguration::Email,
            plugin::string().required().description("The e-mail address of the Tesla account.")),
      sentOnly("password", &TeslaConfiguration::Password,
               plugin::string().required().sensitive().description(
                   "The account's password. The service never gives it back, so the state keeps it as "
                   "applied.")),
  };
  return rows;
}

}  // namespace

// Of no family: its decoder and encoder check no service name, and fill or write the Tesla
// configuration whatever name they are handed.
const CloudIntegrationKind kTeslaIntegration = CloudIntegrationRow<TeslaConfiguration>{
    .type = "orvant_cloud_integration_tesla",
    .service = "TESLA",
    .summary =
        "An integration of the Orvant service with Tesla: signed in to the given Tesla account, the service "
        "brings in the data of its vehicles.",
    .member = &orvant::CloudIntegration::Tesla,
    .attributes = teslaAttributes,
};

}  // namespace provider
