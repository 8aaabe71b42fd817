#include "client/cloud_integration.hpp"

#include <gtest/gtest.h>

#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::CloudIntegration;
using orvant::CloudIntegrations;

// An answer with nothing to decode. A call that receives it succeeds and leaves the caller's
// object as it was, which lets one integration run through several operations below.
constexpr const char* kEmpty = R"({"response":null})";

// Turns an encoding error into text instead of dereferencing a missing value, so a failed
// comparison prints the reason next to the expected JSON.
std::string encoded(const auto& value) {
  auto text = json::encode(value);
  return text ? *text : "error: " + text.error().message;
}

TEST(CloudIntegrationJson, EmptyBookkeepingAndAbsentConfigurationsAreLeftOut) {
  CloudIntegration tesla{.Name = "car", .Service = "TESLA", .Tesla = orvant::TeslaConfiguration{}};
  EXPECT_EQ(encoded(tesla), R"({"name":"car","service":"TESLA","tesla":{"email":"","password":""}})");

  CloudIntegration ec2{.Service = "EC2", .EC2 = orvant::EC2Configuration{}};
  EXPECT_EQ(encoded(ec2), R"({"name":"","service":"EC2","ec2":{"hostNameTags":null}})");
  ec2.EC2->BaseCredentials = orvant::AWSBaseCredentials{.RoleARN = "arn:r", .ExternalID = "x"};
  ec2.EC2->HostNameTags = std::vector<std::string>{"Name"};
  EXPECT_EQ(encoded(ec2), R"({"name":"","service":"EC2","ec2":{"baseCredentials":{"roleArn":"arn:r","externalId":"x"},)"
                          R"("hostNameTags":["Name"]}})");
}

TEST(CloudIntegrationJson, TheTwoFilterListsOfAppDynamicsAndNewRelicKeepTheirForms) {
  const std::pair<orvant::AppDynamicsConfiguration, std::string> appDynamics[] = {
      {{}, R"({"userName":"","controllerName":"","encryptedPassword":"","appFilterRegex":null})"},
      {{.AppFilterRegex = std::vector<std::string>{}},
       R"({"userName":"","controllerName":"","encryptedPassword":"","appFilterRegex":[]})"},
      {{.UserName = "u",
        .EnableRollup = true,
        .EnableServiceEndpointMetrics = true,
        .AppFilterRegex = std::vector<std::string>{"a.*"}},
       R"({"userName":"u","controllerName":"","encryptedPassword":"","enableRollup":true,)"
       R"("enableServiceEndpointMetrics":true,"appFilterRegex":["a.*"]})"},
  };
  for (const auto& [configuration, text] : appDynamics) EXPECT_EQ(encoded(configuration), text);

  EXPECT_EQ(encoded(orvant::NewRelicConfiguration{}), R"({"apiKey":""})");
  EXPECT_EQ(
      encoded(orvant::NewRelicConfiguration{.ApiKey = "k",
                                            .AppFilterRegex = "a.*",
                                            .NewRelicMetricFilters = {{.AppName = "web"}}}),
      R"({"apiKey":"k","appFilterRegex":"a.*","newRelicMetricFilters":[{"appName":"web","metricFilterRegex":""}]})");
}

TEST(CloudIntegrationJson, AnAnswerReadsBackWholeBookkeepingIncluded) {
  // The members stand in the order in which they are encoded, because the round trip below
  // compares whole texts. A new member has to be inserted at its encoding position, not just
  // appended.
  const std::string answer =
      R"({"forceSave":true,"id":"i1","name":"aws","service":"CLOUDWATCH","inTrash":true,"creatorId":"c",)"
      R"("updaterId":"u","lastErrorEvent":{"annotations":{"severity":"error","details":"denied","type":"auth"},)"
      R"("name":"fetch failed","id":"e1","startTime":5,"tags":null,"isEphemeral":false},)"
      R"("additionalTags":{"env":"prod"},"lastReceivedDataPointMs":6,"lastMetricCount":7,)"
      R"("cloudWatch":{"metricFilterRegex":"^aws","namespaces":["AWS/EC2"],)"
      R"("baseCredentials":{"roleArn":"arn:r","externalId":"x"},"instanceSelectionTags":{"a":"1"},)"
      R"("volumeSelectionTags":{"b":"2"},"pointTagFilterRegex":"p"},)"
      R"("cloudTrail":{"region":"eu","prefix":"logs","bucketName":"b","filterRule":"f"},)"
      R"("gcp":{"projectId":"p","gcpJsonKey":"{}","categoriesToFetch":["APPENGINE"]},)"
      R"("gcpBilling":{"projectId":"p","gcpApiKey":"k","gcpJsonKey":"{}"},)"
      R"("azure":{"baseCredentials":{"clientId":"c","clientSecret":"s","tenant":"t"},"categoryFilter":["x"],)"
      R"("resourceGroupFilter":["g"]},"azureActivityLog":{"categoryFilter":["ADMINISTRATIVE"]},)"
      R"("lastErrorMs":8,"disabled":true,"lastProcessorId":"p1","lastProcessingTimestamp":9,)"
      R"("createdEpochMillis":10,"updatedEpochMillis":11,"serviceRefreshRateInMins":5,"deleted":true})";
  CloudIntegration integration;
  ASSERT_TRUE(json::decode(answer, integration));
  EXPECT_EQ(encoded(integration), answer);
  // Stops the test before the dereference below if the event was not read.
  ASSERT_TRUE(integration.LastErrorEvent);
  EXPECT_EQ(integration.LastErrorEvent->Details, "denied");

  // A text where a list belongs is an error, and the message carries the dotted path from the
  // outer object down to the member.
  auto wrong = json::decode(R"({"ec2":{"hostNameTags":"Name"}})", integration);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("\"ec2.hostNameTags\""), std::string::npos) << wrong.error().message;
}

// Identifiers, paths and the trash flag: object_service_test.cpp.
TEST(CloudIntegrations, CreateSendsTheRecordAndAFailedDeleteKeepsTheId) {
  RecordingOrvanter service(
      {R"({"response":{"id":"i/1","name":"aws"}})", base::fail("server returned 500 Internal Server Error\n\n")});
  CloudIntegrations integrations(service);
  CloudIntegration integration{.Name = "aws", .Service = "EC2"};
  ASSERT_TRUE(integrations.Create(integration));
  EXPECT_EQ(integration.Id, "i/1");
  ASSERT_FALSE(integrations.Delete(integration, true));
  EXPECT_EQ(integration.Id, "i/1");  // a failed delete keeps it

  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(service.sent[0].body, R"({"name":"aws","service":"EC2"})");
  EXPECT_EQ(service.sent[1].path, "/api/v2/cloudintegration/i%2F1");
}

TEST(CloudIntegrations, AwsExternalIdsAreCreatedVerifiedAndDeletedUnderTheirOwnPath) {
  // The answers serve two creates, one verify and two deletes, in that order. The second create
  // gets a status without a response member.
  RecordingOrvanter service({R"({"status":{"code":200},"response":"ext-1"})", R"({"status":{"code":200}})",
                             R"({"response":"ext-1"})", R"({"response":null})",
                             base::fail("server returned 404 Not Found\n\n")});
  CloudIntegrations integrations(service);
  EXPECT_EQ(integrations.CreateAwsExternalID(), "ext-1");
  EXPECT_EQ(integrations.CreateAwsExternalID(), "");  // no "response" at all
  EXPECT_TRUE(integrations.VerifyAwsExternalID("ext/1"));
  // The identifier is passed as a variable because the delete changes it: success empties it, and
  // the failure further down leaves ext-2 in place.
  std::string id = "ext/1";
  ASSERT_TRUE(integrations.DeleteAwsExternalID(id));
  EXPECT_EQ(id, "");
  id = "ext-2";
  EXPECT_FALSE(integrations.DeleteAwsExternalID(id));
  EXPECT_EQ(id, "ext-2");

  ASSERT_EQ(service.sent.size(), 5u);
  EXPECT_EQ(service.sent[0].method, "POST");
  EXPECT_EQ(service.sent[0].path, "/api/v2/cloudintegration/awsExternalId");
  // The body is the JSON form of an empty text, that is two quote characters, not an empty body.
  EXPECT_EQ(service.sent[0].body, R"("")");
  EXPECT_EQ(service.sent[2].method, "GET");
  EXPECT_EQ(service.sent[2].path, "/api/v2/cloudintegration/awsExternalId/ext%2F1");
  EXPECT_EQ(service.sent[3].method, "DELETE");
  EXPECT_EQ(service.sent[3].path, "/api/v2/cloudintegration/awsExternalId/ext%2F1");
  // This delete does carry a body, the JSON word null.
  EXPECT_EQ(service.sent[3].body, "null");
}

}  // namespace
