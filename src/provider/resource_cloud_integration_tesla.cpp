/*
 * Maps the two configured fields of a Tesla integration to the service's record and back, through
 * one table of attributes that also gives the schema. Decoding replaces the record's Tesla part;
 * encoding writes from that part to the state, with the password declared as a field that is sent
 * but not read back.
 */
#include "provider/attributes.hpp"
#include "provider/resource_cloud_integration.hpp"

namespace provider {

using orvant::CloudIntegration;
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

// No check of the service name: the frame's tables hand this pair nothing but "TESLA".
base::Status decodeTeslaConfiguration(const plugin::ResourceHandle& d, CloudIntegration& integration) {
  integration.Tesla = teslaAttributes().made(d);
  return {};
}

base::Status encodeTeslaConfiguration(const CloudIntegration& integration, plugin::ResourceHandle& d) {
  // An integration without a Tesla part is encoded from a default record instead of failing.
  teslaAttributes().storeEach(integration.Tesla.value_or(TeslaConfiguration{}), d);
  return {};
}

}  // namespace

// The schema is given as a function, so initialising this object does not build the attribute
// table; that happens on the first call.
const CloudIntegrationKind kTeslaIntegration{
    .type = "orvant_cloud_integration_tesla",
    .service = "TESLA",
    .summary = "An integration of the Orvant service with Tesla: signed in to the given Tesla account, the service "
               "brings in the data of its vehicles.",
    .attributes = [] { return teslaAttributes().schema(); },
    .decode = decodeTeslaConfiguration,
    .encode = encodeTeslaConfiguration,
};

}  // namespace provider
