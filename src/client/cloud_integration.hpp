/*
 * Models cloud integrations as plain records and binds them to the generic object service. Each
 * record type has a jsonFields overload pairing JSON names with pointers to members, and the same
 * table serves encoding and decoding. CloudIntegrations takes its shared operations from
 * ObjectService, which kCloudIntegrationService configures with the path, the id member and the
 * refusal texts; the external id calls go through crudWithPayload instead. The Always or OmitEmpty
 * mark of a field decides what the service sees for a value nobody set, so changing a mark changes
 * the wire format.
 */
#pragma once

// Cloud integrations register a monitored cloud or service as a source of data: one
// CloudIntegration record, whose Service names the kind and whose one configuration record
// of that kind says what to fetch and with which credentials.
//
//   orvant::CloudIntegrations integrations(client);
//   integrations.Create(integration);              // POST   /api/v2/cloudintegration
//   integrations.Find(conditions);                 // POST   /api/v2/search/cloudintegration, page by page
//   integrations.Update(integration);              // PUT    /api/v2/cloudintegration/{id}
//   integrations.Delete(integration, true);        // DELETE /api/v2/cloudintegration/{id}?skipTrash=true
//   integrations.CreateAwsExternalID();            // POST   /api/v2/cloudintegration/awsExternalId
//   integrations.VerifyAwsExternalID(id);          // GET    /api/v2/cloudintegration/awsExternalId/{id}
//   integrations.DeleteAwsExternalID(id);          // DELETE /api/v2/cloudintegration/awsExternalId/{id}
//
// Secrets (client secrets, keys, passwords) are members of the request body like any other;
// they travel only over the client's HTTPS connection.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/event.hpp"
#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

// The role Orvant assumes in the AWS account, and the external id that the role's trust
// policy asks for.
struct AWSBaseCredentials {
  // Both members are written even when empty, so credentials that are present but unfilled go out
  // as {"roleArn":"","externalId":""}. To send no credentials at all, leave the optional that
  // holds this record absent.
  std::string RoleARN{};
  // The record keeps its own copy of the id. DeleteAwsExternalID empties the string it is given,
  // so passing this very member clears it, while passing another copy leaves this one holding the
  // deleted id.
  std::string ExternalID{};
};
// The Tag parameter is unnamed and only selects the overload by type. Argument-dependent lookup
// finds it through the record's namespace, so an overload has to stay in the same namespace as its
// record. The return type is deduced, so the body must be visible to code that calls it.
constexpr auto jsonFields(json::Tag<AWSBaseCredentials>) {
  // The table holds pointers to members, not values, so it needs no record to exist. A member
  // added to the struct travels only once it is listed here as well.
  return json::fields(json::field("roleArn", &AWSBaseCredentials::RoleARN, json::Always),
                      json::field("externalId", &AWSBaseCredentials::ExternalID, json::Always));
}

// The login shared by AzureConfiguration and AzureActivityLogConfiguration, each of which holds
// its own optional copy. Renaming a JSON field here changes the body of both.
struct AzureBaseCredentials {
  std::string ClientID{};
  // A secret. An empty one is still written, as "", and is not left out.
  std::string ClientSecret{};
  std::string Tenant{};
};
constexpr auto jsonFields(json::Tag<AzureBaseCredentials>) {
  return json::fields(json::field("clientId", &AzureBaseCredentials::ClientID, json::Always),
                      json::field("clientSecret", &AzureBaseCredentials::ClientSecret, json::Always),
                      json::field("tenant", &AzureBaseCredentials::Tenant, json::Always));
}

// No field here is marked Always, so a configuration with nothing set is written as {}. It still
// counts as present in its CloudIntegration, which then sends "cloudWatch":{}.
struct CloudWatchConfiguration {
  std::string MetricFilterRegex{};
  // An empty list is left out, so the service cannot tell it from one that was never filled; EC2's
  // HostNameTags keeps that difference.
  std::vector<std::string> Namespaces{};
  // Absent credentials are left out of the body, whereas a present record with empty texts is
  // still written with both of its fields.
  std::optional<AWSBaseCredentials> BaseCredentials{};
  // Instances and volumes are selected by separate maps. A std::map holds one value for a key, so
  // assigning "env" twice keeps the later value, and the tags are walked in key order whatever
  // order they were added in.
  std::map<std::string, std::string> InstanceSelectionTags{};
  std::map<std::string, std::string> VolumeSelectionTags{};
  std::string PointTagFilterRegex{};
};
constexpr auto jsonFields(json::Tag<CloudWatchConfiguration>) {
  using C = CloudWatchConfiguration;
  return json::fields(json::field("metricFilterRegex", &C::MetricFilterRegex, json::OmitEmpty),
                      json::field("namespaces", &C::Namespaces, json::OmitEmpty),
                      json::field("baseCredentials", &C::BaseCredentials, json::OmitEmpty),
                      json::field("instanceSelectionTags", &C::InstanceSelectionTags, json::OmitEmpty),
                      json::field("volumeSelectionTags", &C::VolumeSelectionTags, json::OmitEmpty),
                      json::field("pointTagFilterRegex", &C::PointTagFilterRegex, json::OmitEmpty));
}

// Region and BucketName are written even when empty, the other three fields only when filled. A
// record with nothing but BucketName "logs" becomes {"region":"","bucketName":"logs"}.
struct CloudTrailConfiguration {
  std::string Region{};
  std::string Prefix{};
  std::optional<AWSBaseCredentials> BaseCredentials{};
  std::string BucketName{};
  std::string FilterRule{};
};
constexpr auto jsonFields(json::Tag<CloudTrailConfiguration>) {
  using C = CloudTrailConfiguration;
  return json::fields(json::field("region", &C::Region, json::Always),
                      json::field("prefix", &C::Prefix, json::OmitEmpty),
                      json::field("baseCredentials", &C::BaseCredentials, json::OmitEmpty),
                      json::field("bucketName", &C::BucketName, json::Always),
                      json::field("filterRule", &C::FilterRule, json::OmitEmpty));
}

// The two fields express absence differently: absent credentials drop out of the body, absent tags
// stay in it. A default record is {"hostNameTags":null}, and one whose list is present but empty
// is {"hostNameTags":[]}.
struct EC2Configuration {
  std::optional<AWSBaseCredentials> BaseCredentials{};
  // Absent: sent as null, which the service reads as "no tags".
  std::optional<std::vector<std::string>> HostNameTags{};
};
constexpr auto jsonFields(json::Tag<EC2Configuration>) {
  // HostNameTags has to stay Always. With OmitEmpty an absent list would vanish from the body and
  // the explicit null would be lost.
  return json::fields(json::field("baseCredentials", &EC2Configuration::BaseCredentials, json::OmitEmpty),
                      json::field("hostNameTags", &EC2Configuration::HostNameTags, json::Always));
}

// The project and the key are written even when empty, the expression and the categories only when
// filled, so a default record is {"projectId":"","gcpJsonKey":""}.
struct GCPConfiguration {
  std::string MetricFilterRegex{};
  std::string ProjectId{};
  // The key is itself a JSON document but is held as text, so it travels as one JSON string with
  // its quotes escaped, not as a nested object: {"a":1} goes out as "{\"a\":1}".
  std::string GcpJSONKey{};  // the service account's JSON key, a secret
  std::vector<std::string> CategoriesToFetch{};
};
constexpr auto jsonFields(json::Tag<GCPConfiguration>) {
  using C = GCPConfiguration;
  return json::fields(json::field("metricFilterRegex", &C::MetricFilterRegex, json::OmitEmpty),
                      json::field("projectId", &C::ProjectId, json::Always),
                      json::field("gcpJsonKey", &C::GcpJSONKey, json::Always),
                      json::field("categoriesToFetch", &C::CategoriesToFetch, json::OmitEmpty));
}

// Has no filters, unlike GCPConfiguration, and asks for an API key beside the JSON key. All three
// fields are written even when empty, so an unfilled key shows up in the body as "".
struct GCPBillingConfiguration {
  std::string ProjectId{};
  std::string GcpApiKey{};   // a secret
  std::string GcpJSONKey{};  // a secret
};
constexpr auto jsonFields(json::Tag<GCPBillingConfiguration>) {
  using C = GCPBillingConfiguration;
  return json::fields(json::field("projectId", &C::ProjectId, json::Always),
                      json::field("gcpApiKey", &C::GcpApiKey, json::Always),
                      json::field("gcpJsonKey", &C::GcpJSONKey, json::Always));
}

// Which metrics to fetch for one application.
struct NewRelicMetricFilters {
  // Both texts are always written: a filter for the application "shop" without an expression is
  // {"appName":"shop","metricFilterRegex":""}.
  std::string AppName{};
  std::string MetricFilterRegex{};
};
constexpr auto jsonFields(json::Tag<NewRelicMetricFilters>) {
  return json::fields(json::field("appName", &NewRelicMetricFilters::AppName, json::Always),
                      json::field("metricFilterRegex", &NewRelicMetricFilters::MetricFilterRegex, json::Always));
}

// Only the API key is written when empty, so a default record is {"apiKey":""}. The host and
// application expressions and the list of filters appear once they are filled.
struct NewRelicConfiguration {
  std::string ApiKey{};          // a secret
  std::string AppFilterRegex{};  // one expression, unlike AppDynamics' list
  std::string HostFilterRegex{};
  // The element type is qualified because the member bears the same name. Inside the class the
  // bare name has to mean the member, and using it for the type as well would make the class
  // ill-formed.
  std::vector<orvant::NewRelicMetricFilters> NewRelicMetricFilters{};
};
constexpr auto jsonFields(json::Tag<NewRelicConfiguration>) {
  using C = NewRelicConfiguration;
  return json::fields(json::field("apiKey", &C::ApiKey, json::Always),
                      json::field("appFilterRegex", &C::AppFilterRegex, json::OmitEmpty),
                      json::field("hostFilterRegex", &C::HostFilterRegex, json::OmitEmpty),
                      json::field("newRelicMetricFilters", &C::NewRelicMetricFilters, json::OmitEmpty));
}

struct AppDynamicsConfiguration {
  std::string UserName{};
  std::string ControllerName{};
  std::string EncryptedPassword{};  // a secret
  // The eight flags are plain bools marked OmitEmpty, so the body names just the flags that are
  // on. The service sees no difference between a flag set to false and one never touched; telling
  // them apart would take an optional, as in the dashboard's ChartSetting.
  bool EnableRollup = false;
  bool EnableErrorMetrics = false;
  bool EnableBusinessTrxMetrics = false;
  bool EnableBackendMetrics = false;
  bool EnableOverallPerfMetrics = false;
  bool EnableIndividualNodeMetrics = false;
  bool EnableAppInfraMetrics = false;
  bool EnableServiceEndpointMetrics = false;
  // A list of expressions: null when absent, [] when present and empty.
  std::optional<std::vector<std::string>> AppFilterRegex{};
};
constexpr auto jsonFields(json::Tag<AppDynamicsConfiguration>) {
  using C = AppDynamicsConfiguration;
  // The three login texts and the list of expressions are always written, so a default record is
  // {"userName":"","controllerName":"","encryptedPassword":"","appFilterRegex":null}. A flag that
  // is on adds its member between the password and the list.
  return json::fields(json::field("userName", &C::UserName, json::Always),
                      json::field("controllerName", &C::ControllerName, json::Always),
                      json::field("encryptedPassword", &C::EncryptedPassword, json::Always),
                      json::field("enableRollup", &C::EnableRollup, json::OmitEmpty),
                      json::field("enableErrorMetrics", &C::EnableErrorMetrics, json::OmitEmpty),
                      json::field("enableBusinessTrxMetrics", &C::EnableBusinessTrxMetrics, json::OmitEmpty),
                      json::field("enableBackendMetrics", &C::EnableBackendMetrics, json::OmitEmpty),
                      json::field("enableOverallPerfMetrics", &C::EnableOverallPerfMetrics, json::OmitEmpty),
                      json::field("enableIndividualNodeMetrics", &C::EnableIndividualNodeMetrics, json::OmitEmpty),
                      json::field("enableAppInfraMetrics", &C::EnableAppInfraMetrics, json::OmitEmpty),
                      json::field("enableServiceEndpointMetrics", &C::EnableServiceEndpointMetrics, json::OmitEmpty),
                      json::field("appFilterRegex", &C::AppFilterRegex, json::Always));
}

struct TeslaConfiguration {
  std::string Email{};
  std::string Password{};  // a secret
};
constexpr auto jsonFields(json::Tag<TeslaConfiguration>) {
  // Neither field may be left out, so an unfilled login is sent as two empty texts.
  return json::fields(json::field("email", &TeslaConfiguration::Email, json::Always),
                      json::field("password", &TeslaConfiguration::Password, json::Always));
}

// Like CloudWatchConfiguration, this is written as {} when nothing is set. The two filter lists
// are independent: filling one does not bring the other into the body.
struct AzureConfiguration {
  std::string MetricFilterRegex{};
  std::optional<AzureBaseCredentials> BaseCredentials{};
  std::vector<std::string> CategoryFilter{};
  std::vector<std::string> ResourceGroupFilter{};
};
constexpr auto jsonFields(json::Tag<AzureConfiguration>) {
  using C = AzureConfiguration;
  return json::fields(json::field("metricFilterRegex", &C::MetricFilterRegex, json::OmitEmpty),
                      json::field("baseCredentials", &C::BaseCredentials, json::OmitEmpty),
                      json::field("categoryFilter", &C::CategoryFilter, json::OmitEmpty),
                      json::field("resourceGroupFilter", &C::ResourceGroupFilter, json::OmitEmpty));
}

// Takes the same credentials and category list as AzureConfiguration but has no metric expression
// and no resource groups.
struct AzureActivityLogConfiguration {
  std::optional<AzureBaseCredentials> BaseCredentials{};
  std::vector<std::string> CategoryFilter{};
};
constexpr auto jsonFields(json::Tag<AzureActivityLogConfiguration>) {
  using C = AzureActivityLogConfiguration;
  return json::fields(json::field("baseCredentials", &C::BaseCredentials, json::OmitEmpty),
                      json::field("categoryFilter", &C::CategoryFilter, json::OmitEmpty));
}

// One integration. The provider fills the configuration that matches Service and nothing
// else; the service fills the bookkeeping (Id, InTrash, the creator and updater, the last
// error, the counters and time stamps, Disabled, Deleted), which travels back unchanged.
struct CloudIntegration {
  // Left out when false, so an ordinary save does not mention it; true sends "forceSave":true.
  bool ForceSave = false;
  // kCloudIntegrationService points at this member, so the generic operations take the object's
  // identity from here. It is left out of the body when empty, as for a record that has not been
  // created yet.
  std::string Id{};
  std::string Name{};
  // Must agree with the configuration that is set below, since the record stores the two
  // separately and both are sent as they stand.
  std::string Service{};  // the kind's service name, such as "CLOUDWATCH"
  bool InTrash = false;
  std::string CreatorId{};
  std::string UpdaterId{};
  // Absent when there is no error to report, and then left out of the body. When present, the
  // whole event is written back with the record.
  std::optional<Event> LastErrorEvent{};
  // An empty map is not written, so clearing the last tag removes the member from the body and
  // does not send {}.
  std::map<std::string, std::string> AdditionalTags{};
  std::int64_t LastReceivedDataPointMs = 0;
  std::int64_t LastMetricCount = 0;
  // One slot for each kind, ten in all. Absent slots are not written: with CloudWatch alone set,
  // the body holds "cloudWatch" and none of the other nine. When a record changes its kind, reset
  // the old slot, because a configuration left present is still sent.
  std::optional<CloudWatchConfiguration> CloudWatch{};
  std::optional<CloudTrailConfiguration> CloudTrail{};
  std::optional<EC2Configuration> EC2{};
  std::optional<GCPConfiguration> GCP{};
  std::optional<GCPBillingConfiguration> GCPBilling{};
  std::optional<NewRelicConfiguration> NewRelic{};
  std::optional<AppDynamicsConfiguration> AppDynamics{};
  std::optional<TeslaConfiguration> Tesla{};
  std::optional<AzureConfiguration> Azure{};
  std::optional<AzureActivityLogConfiguration> AzureActivityLog{};
  std::int64_t LastErrorMs = 0;
  bool Disabled = false;
  std::string LastProcessorId{};
  std::int64_t LastProcessingTimestamp = 0;
  // Milliseconds since the epoch need 64 bits: a present-day value such as 1,700,000,000,000 is
  // far above the 32-bit limit of 2,147,483,647. A zero is left out of the body.
  std::int64_t CreatedEpochMillis = 0;
  std::int64_t UpdatedEpochMillis = 0;
  // Zero is left out, so it stands for no rate given and cannot be sent as a rate of its own.
  std::int64_t ServiceRefreshRateInMins = 0;
  bool Deleted = false;
};
constexpr auto jsonFields(json::Tag<CloudIntegration>) {
  using I = CloudIntegration;
  // Name and Service are the only fields marked Always, so a default record is
  // {"name":"","service":""}. Supporting another kind takes a record with its own jsonFields, an
  // optional slot in the struct and a line here; without the line the slot would be neither sent
  // nor read.
  return json::fields(
      json::field("forceSave", &I::ForceSave, json::OmitEmpty), json::field("id", &I::Id, json::OmitEmpty),
      json::field("name", &I::Name, json::Always), json::field("service", &I::Service, json::Always),
      json::field("inTrash", &I::InTrash, json::OmitEmpty), json::field("creatorId", &I::CreatorId, json::OmitEmpty),
      json::field("updaterId", &I::UpdaterId, json::OmitEmpty),
      json::field("lastErrorEvent", &I::LastErrorEvent, json::OmitEmpty),
      json::field("additionalTags", &I::AdditionalTags, json::OmitEmpty),
      json::field("lastReceivedDataPointMs", &I::LastReceivedDataPointMs, json::OmitEmpty),
      json::field("lastMetricCount", &I::LastMetricCount, json::OmitEmpty),
      json::field("cloudWatch", &I::CloudWatch, json::OmitEmpty),
      json::field("cloudTrail", &I::CloudTrail, json::OmitEmpty), json::field("ec2", &I::EC2, json::OmitEmpty),
      json::field("gcp", &I::GCP, json::OmitEmpty), json::field("gcpBilling", &I::GCPBilling, json::OmitEmpty),
      json::field("newRelic", &I::NewRelic, json::OmitEmpty),
      json::field("appDynamics", &I::AppDynamics, json::OmitEmpty), json::field("tesla", &I::Tesla, json::OmitEmpty),
      json::field("azure", &I::Azure, json::OmitEmpty),
      json::field("azureActivityLog", &I::AzureActivityLog, json::OmitEmpty),
      json::field("lastErrorMs", &I::LastErrorMs, json::OmitEmpty),
      json::field("disabled", &I::Disabled, json::OmitEmpty),
      json::field("lastProcessorId", &I::LastProcessorId, json::OmitEmpty),
      json::field("lastProcessingTimestamp", &I::LastProcessingTimestamp, json::OmitEmpty),
      json::field("createdEpochMillis", &I::CreatedEpochMillis, json::OmitEmpty),
      json::field("updatedEpochMillis", &I::UpdatedEpochMillis, json::OmitEmpty),
      json::field("serviceRefreshRateInMins", &I::ServiceRefreshRateInMins, json::OmitEmpty),
      json::field("deleted", &I::Deleted, json::OmitEmpty));
}

// The cloud integration service: "/api/v2/cloudintegration", with a trash. Get, Update and
// Delete refuse an empty Id; a Delete leaves it empty.
inline constexpr ServiceSpec kCloudIntegrationService{.id = &CloudIntegration::Id,
                                                      .basePath = "/api/v2/cloudintegration",
                                                      .searchType = "cloudintegration",
                                                      .getRefusal = "cloud integration id must be specified",
                                                      .changeRefusal = "cloud integration id must be specified",
                                                      .trash = true};

// The generic operations, and the external ids that AWS roles' trust policies name.
class CloudIntegrations : public ObjectService<kCloudIntegrationService> {
 public:
  using ObjectService::ObjectService;

  // A new external id; "" when the answer carries none.
  Result<std::string> CreateAwsExternalID() const;
  // On success the id becomes "".
  Status DeleteAwsExternalID(std::string& id) const;
  // Success means the service knows the id.
  Status VerifyAwsExternalID(std::string_view id) const;
};

}  // namespace orvant
