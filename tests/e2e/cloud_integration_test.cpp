// What is special to the cloud integration kinds and the AWS external id, through the built
// plug-in: the service attribute, the bodies each AWS kind sends, what a read stores of an
// integration that lacks parts, the identifier's life when the integration vanishes, the
// locks seen from the fake service, and each AWS kind's whole life against the sandbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;
using namespace std::chrono_literals;

constexpr const char* kCloudWatch = "orvant_cloud_integration_cloudwatch";
constexpr const char* kCloudTrail = "orvant_cloud_integration_cloudtrail";
constexpr const char* kEc2 = "orvant_cloud_integration_ec2";
constexpr const char* kExternalId = "orvant_cloud_integration_aws_external_id";
// Creates are posted to kPath and updates are put to kPath plus "/i1". Looking an integration up,
// for a read, an update or a delete, is itself a POST, to kSearch, so the tests tell the two kinds
// of POST apart by path.
constexpr const char* kPath = "/api/v2/cloudintegration";
constexpr const char* kSearch = "/api/v2/search/cloudintegration";
constexpr const char* kExternalIds = "/api/v2/cloudintegration/awsExternalId";

// The same two values as in kSentCredentials, there under the request's member names. The expected
// bodies splice that text in and are compared exactly, so the two constants have to change
// together.
const json kCredentials = {{"role_arn", "arn:aws:iam::1:role/orvant"}, {"external_id", "x1"}};
// As the request carries them.
const std::string kSentCredentials = R"({"roleArn":"arn:aws:iam::1:role/orvant","externalId":"x1"})";

// The changes are laid on last, so a test can override the name as well as add attributes:
// {{"name", "hosts"}} gives the same credentials under the name hosts.
json cloudWatchConfig(const json& changes = json::object()) {
  return with(with({{"name", "aws"}}, kCredentials), changes);
}

// A search answer with one match and no further page, so one queued answer is enough for one
// lookup.
json found(const json& integration) { return {{"items", {integration}}, {"moreItems", false}}; }
const json kNothingFound = {{"items", json::array()}, {"moreItems", false}};

// A CloudWatch integration as the service keeps it.
json storedCloudWatch(const json& changes = json::object()) {
  // creatorId and lastMetricCount have no attribute in the state below. They are here so that the
  // update test can show them going back to the service untouched.
  return with(R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "creatorId": "someone", "lastMetricCount": 3,
                  "cloudWatch": {"baseCredentials": {"roleArn": "arn:aws:iam::1:role/orvant", "externalId": "x1"}},
                  "serviceRefreshRateInMins": 5})"_json,
              changes);
}

// The state that reading storedCloudWatch() gives. Members missing from the record are stored as
// empty texts, lists and maps, not as null; force_save alone is null, because a read doesn't take
// it from the service. The read test compares whole states, so an attribute added to this kind has
// to be added here too.
json cloudWatchState(const json& changes = json::object()) {
  return with(R"({"id": "i1", "name": "aws", "service": "CLOUDWATCH", "additional_tags": {}, "force_save": null,
                  "service_refresh_rate_in_minutes": 5, "metric_filter_regex": "", "namespaces": [],
                  "instance_selection_tags": {}, "volume_selection_tags": {}, "point_tag_filter_regex": "",
                  "role_arn": "arn:aws:iam::1:role/orvant", "external_id": "x1"})"_json,
              changes);
}

TEST(CloudIntegrationService, LeftOutItTakesTheKindsNameAndNoOtherSpellingPasses) {
  ProviderSession session;
  // The configuration leaves service out, and validation has to accept that, since the plan fills
  // it in.
  json validated = session.call("ValidateResourceConfig", {{"type", kCloudWatch}, {"config", cloudWatchConfig()}});
  EXPECT_EQ(errors(validated), std::vector<std::string>{});
  // A null prior state makes this the plan of a create.
  EXPECT_EQ(session.plan(kCloudWatch, nullptr, cloudWatchConfig())["planned_state"]["service"], "CLOUDWATCH");

  struct Case {
    const char* type;
    json config;
    std::string error;
  };
  // The comparison is exact: wrong case, another kind's name and a leading space are each refused.
  // The two blanks in the last message are the separator and the value's own leading space. That
  // case also gives a region and a bucket, so that the one expected error comes from the service
  // name.
  const Case refused[] = {
      {kCloudWatch, cloudWatchConfig({{"service", "cloudwatch"}}), "invalid service, got cloudwatch"},
      {kEc2, cloudWatchConfig({{"service", "CLOUDWATCH"}}), "invalid service, got CLOUDWATCH"},
      {kCloudTrail, cloudWatchConfig({{"service", " CLOUDTRAIL"}, {"region", "r"}, {"bucket_name", "b"}}),
       "invalid service, got  CLOUDTRAIL"},
  };
  for (const auto& c : refused) {
    json result = session.call("ValidateResourceConfig", {{"type", c.type}, {"config", c.config}});
    EXPECT_EQ(errors(result), std::vector<std::string>{c.error}) << c.type;
  }
  // Validation and planning work without the service, so neither may have sent a request.
  EXPECT_TRUE(session.requests().empty());
}

TEST(CloudIntegrationBodies, EachKindSendsItsConfigurationAndLeavesOutWhatIsEmpty) {
  struct Case {
    const char* type;
    json config;
    std::string sent;
  };
  const std::string& credentials = kSentCredentials;
  // Bodies are compared as text, so the order of members counts as well as their values. A refresh
  // rate left out goes as 5, but an explicit 0 drops the member. EC2 sends hostNameTags as null
  // when there are none, where CloudWatch leaves empty lists out. Host name tags given as owner,
  // Name go out as Name, owner, while the namespaces keep the configured order, AWS/S3 before
  // AWS/EC2.
  const Case cases[] = {
      // The refresh rate's default is sent; force_save false, empty tags and lists are not.
      {kCloudWatch, cloudWatchConfig({{"force_save", false}, {"additional_tags", json::object()}}),
       R"({"name":"aws","service":"CLOUDWATCH","cloudWatch":{"baseCredentials":)" + credentials +
           R"(},"serviceRefreshRateInMins":5})"},
      {kCloudWatch,
       cloudWatchConfig({{"force_save", true},
                         {"service_refresh_rate_in_minutes", 0},
                         {"additional_tags", {{"env", "prod"}}},
                         {"namespaces", {"AWS/S3", "AWS/EC2"}},
                         {"instance_selection_tags", {{"a", "1"}}},
                         {"metric_filter_regex", "^aws"}}),
       R"({"forceSave":true,"name":"aws","service":"CLOUDWATCH","additionalTags":{"env":"prod"},)"
       R"("cloudWatch":{"metricFilterRegex":"^aws","namespaces":["AWS/S3","AWS/EC2"],"baseCredentials":)" +
           credentials + R"(,"instanceSelectionTags":{"a":"1"}}})"},
      // Every text and map of its own, each in its own member.
      {kCloudWatch, cloudWatchConfig({{"volume_selection_tags", {{"v", "2"}}}, {"point_tag_filter_regex", "^team"}}),
       R"({"name":"aws","service":"CLOUDWATCH","cloudWatch":{"baseCredentials":)" + credentials +
           R"(,"volumeSelectionTags":{"v":"2"},"pointTagFilterRegex":"^team"},"serviceRefreshRateInMins":5})"},
      {kCloudTrail, with({{"name", "trail"}, {"region", "eu-west-1"}, {"bucket_name", "logs"}}, kCredentials),
       R"({"name":"trail","service":"CLOUDTRAIL","cloudTrail":{"region":"eu-west-1","baseCredentials":)" + credentials +
           R"(,"bucketName":"logs"},"serviceRefreshRateInMins":5})"},
      {kCloudTrail,
       with({{"name", "trail"},
             {"region", "eu-west-1"},
             {"prefix", "audit/"},
             {"bucket_name", "logs"},
             {"filter_rule", "readOnly"}},
            kCredentials),
       R"({"name":"trail","service":"CLOUDTRAIL","cloudTrail":{"region":"eu-west-1","prefix":"audit/",)"
       R"("baseCredentials":)" +
           credentials +
           R"(,"bucketName":"logs","filterRule":"readOnly"},)"
           R"("serviceRefreshRateInMins":5})"},
      {kEc2, with({{"name", "hosts"}}, kCredentials),
       R"({"name":"hosts","service":"EC2","ec2":{"baseCredentials":)" + credentials +
           R"(,"hostNameTags":null},"serviceRefreshRateInMins":5})"},
      {kEc2, with(with({{"name", "hosts"}}, kCredentials), {{"hostname_tags", {"owner", "Name"}}}),
       R"({"name":"hosts","service":"EC2","ec2":{"baseCredentials":)" + credentials +
           R"(,"hostNameTags":["Name","owner"]},"serviceRefreshRateInMins":5})"},
  };
  // One session serves the whole table, so its record of requests grows from case to case.
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    // Marks where this case's requests begin; the checks below look only at what came after it.
    std::size_t before = session.requests().size();
    // The fake service answers with the very body it is expected to receive plus an identifier, so
    // the create's answer and the read-back agree with the configuration.
    json answer = json::parse(c.sent);
    answer["id"] = "i1";
    session.service.enqueue("POST", kPath, ok(answer));
    session.service.enqueue("POST", kSearch, ok(found(answer)));
    json created = session.create(c.type, c.config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    EXPECT_EQ(created["new_state"]["id"], "i1");
    auto sent = session.requests(before);
    // Exactly two requests: the create, then the search that reads the integration back.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, c.sent);
    // The read-back asks for the identifier from the create's answer, by exact match, on the first
    // page of up to 100.
    EXPECT_EQ(sent[1].body, R"({"query":[{"key":"id","value":"i1","matchingMethod":"EXACT"}],"limit":100,"offset":0})");
  }
}

TEST(CloudIntegrationRead, StoresTheServicesValuesButNeverForceSave) {
  ProviderSession session;
  // The answer differs from the prior state both in the refresh rate and in forceSave, so the
  // result shows for each which side won.
  session.service.enqueue("POST", kSearch,
                          ok(found(storedCloudWatch({{"serviceRefreshRateInMins", 10},
                                                     {"forceSave", false},
                                                     {"additionalTags", {{"team", "web"}}}}))));
  // The prior state holds force_save true and a rate of 0. The rate becomes the service's 10, but
  // force_save stays true although the service says false.
  json read = session.read(kCloudWatch,
                           cloudWatchState({{"force_save", true}, {"service_refresh_rate_in_minutes", 0}}));
  ASSERT_EQ(errors(read), std::vector<std::string>{});
  // Comparing the whole state also shows that nothing else moved.
  EXPECT_EQ(read["new_state"], cloudWatchState({{"force_save", true},
                                                {"service_refresh_rate_in_minutes", 10},
                                                {"additional_tags", {{"team", "web"}}}}));
}

// Read stores the kind's attributes empty when the integration lacks its configuration or
// credentials, so that the next plan shows what the configuration sets.
TEST(CloudIntegrationRead, AnIntegrationWithoutItsConfigurationOrCredentialsIsStoredEmpty) {
  // Two ways to lack credentials: the kind's whole configuration is null, or it is there with
  // namespaces but its baseCredentials are null. Neither may fail the read.
  const json answers[] = {
      storedCloudWatch({{"cloudWatch", nullptr}}),
      storedCloudWatch({{"cloudWatch", {{"baseCredentials", nullptr}, {"namespaces", {"AWS/EC2"}}}}}),
  };
  ProviderSession session;
  for (const json& answer : answers) {
    SCOPED_TRACE(answer.dump());
    session.service.enqueue("POST", kSearch, ok(found(answer)));
    json read = session.read(kCloudWatch, cloudWatchState());
    ASSERT_EQ(errors(read), std::vector<std::string>{});
    // Empty text, not the ARN from the prior state: keeping the old value would hide the loss from
    // the next plan.
    EXPECT_EQ(read["new_state"]["role_arn"], "");
    EXPECT_EQ(read["new_state"]["external_id"], "");
    // The state now holds an empty role_arn against the configured ARN, so the plan carries the
    // ARN and the difference becomes visible.
    json planned = session.plan(kCloudWatch, read["new_state"], cloudWatchConfig());
    EXPECT_EQ(planned["planned_state"]["role_arn"], kCredentials["role_arn"]);
  }
}

TEST(CloudIntegrationRead, AnUnknownServiceOrAFailedReadBackIsReported) {
  ProviderSession session;
  // The search does find the integration; it is the service name in the record that makes the read
  // fail.
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch({{"service", "SOMECLOUD"}}))));
  EXPECT_EQ(errors(session.read(kCloudWatch, cloudWatchState())),
            std::vector<std::string>{R"(invalid service "SOMECLOUD" specified)"});

  // After a create the identifier stays, so that the integration is not made twice.
  session.service.enqueue("POST", kPath, ok(storedCloudWatch()));
  // The create itself succeeds and only the search that follows it fails, so the error comes with
  // an integration that already exists.
  session.service.enqueue("POST", kSearch, failure(500, "Internal Server Error"));
  json created = session.create(kCloudWatch, cloudWatchConfig());
  ASSERT_EQ(errors(created).size(), 1u);
  // Only the start of the message is compared, up to the status; the wording after it is left
  // open.
  EXPECT_TRUE(errors(created)[0].starts_with("unable to find CloudIntegration with ID i1. server returned 500"))
      << errors(created)[0];
  EXPECT_EQ(created["new_state"]["id"], "i1");
}

TEST(CloudIntegrationCreate, AServiceNameOutsideTheTablesIsRefusedBeforeAnythingIsSent) {
  ProviderSession session;
  // The plan comes from a valid configuration and its service is then altered by hand, so that the
  // apply is handed a name no plan here produced and has to refuse it itself.
  json planned = session.plan(kCloudWatch, nullptr, cloudWatchConfig());
  planned["planned_state"]["service"] = "NOSUCH";
  json applied = session.apply(kCloudWatch, nullptr, planned, cloudWatchConfig({{"service", "NOSUCH"}}));
  // Refused as validation refuses it, before the callback is reached.
  EXPECT_EQ(errors(applied), std::vector<std::string>{"invalid service, got NOSUCH"});
  // Nothing was created, so no state may be left behind for a later plan to act on.
  EXPECT_TRUE(applied["new_state"].is_null());
  EXPECT_TRUE(session.requests().empty());
}

TEST(CloudIntegrationLookups, AnIntegrationTheSearchDoesNotFindIsForgottenWithoutAChange) {
  ProviderSession session;
  // Each search finds nothing, live or in the trash.
  const std::string trash = std::string(kSearch) + "/deleted";
  // One pair of answers for each operation below: the read, the update and the delete each search
  // the live integrations first and the trash second.
  for (int i = 0; i < 3; ++i) {
    session.service.enqueue("POST", kSearch, ok(kNothingFound));
    session.service.enqueue("POST", trash, ok(kNothingFound));
  }
  EXPECT_TRUE(session.read(kCloudWatch, cloudWatchState())["new_state"].is_null());
  // The configuration asks for a real change, yet the update ends without an error and with a null
  // state, since there is nothing left to change.
  json updated = session.update(kCloudWatch, cloudWatchState(), cloudWatchConfig({{"metric_filter_regex", "x"}}));
  EXPECT_EQ(errors(updated), std::vector<std::string>{});
  EXPECT_TRUE(updated["new_state"].is_null());
  // Deleting what is already gone counts as success.
  json destroyed = session.destroy(kCloudWatch, cloudWatchState());
  EXPECT_EQ(errors(destroyed), std::vector<std::string>{});
  EXPECT_TRUE(destroyed["new_state"].is_null());
  std::vector<std::string> paths;
  for (const auto& request : session.requests()) paths.push_back(request.method + " " + request.path);
  const std::string live = std::string("POST ") + kSearch;
  // The full list, in order, shows that no PUT or DELETE went out and that the trash is asked only
  // after the live search came back empty.
  EXPECT_EQ(paths, (std::vector<std::string>{live, "POST " + trash, live, "POST " + trash, live, "POST " + trash}));
}

TEST(CloudIntegrationUpdate, SendsTheFoundIntegrationWithTheConfigurationOverItAndNoTagsOnceRemoved) {
  ProviderSession session;
  // The record holds tags, forceSave, an error event and a piece of EC2 configuration. None of
  // these is in the new configuration, so the body sent shows which of them survive an update.
  json stored = storedCloudWatch({{"additionalTags", {{"env", "prod"}}},
                                  {"forceSave", true},
                                  {"lastErrorEvent", {{"name", "denied"}, {"startTime", 1}}},
                                  {"ec2", {{"hostNameTags", {"Name"}}}}});
  // The answers follow the update's steps: look the integration up, put the merged record, read it
  // back.
  session.service.enqueue("POST", kSearch, ok(found(stored)));
  session.service.enqueue("PUT", std::string(kPath) + "/i1", ok(storedCloudWatch()));
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  // The prior state has the tag env=prod and the configuration has no tags. The body must
  // therefore lack additionalTags, although the record just found still carries them.
  json updated = session.update(kCloudWatch, cloudWatchState({{"additional_tags", {{"env", "prod"}}}}),
                                cloudWatchConfig({{"namespaces", {"AWS/EC2"}}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 3u);
  // The lookup is at index 0 and the read-back at index 2; the change itself is the middle
  // request.
  EXPECT_EQ(sent[1].method, "PUT");
  // The bookkeeping and the other kinds' configurations go back as found; the last error does not.
  EXPECT_EQ(sent[1].body, R"({"id":"i1","name":"aws","service":"CLOUDWATCH","creatorId":"someone","lastMetricCount":3,)"
                          R"("cloudWatch":{"namespaces":["AWS/EC2"],"baseCredentials":)" +
                              kSentCredentials + R"(},"ec2":{"hostNameTags":["Name"]},"serviceRefreshRateInMins":5})");
}

TEST(CloudIntegrationImport, AnotherKindsIdentifierBringsThatKindsServiceAndAttributes) {
  ProviderSession session;
  // The identifier is imported as a CloudWatch resource, but the search answers with an EC2
  // integration.
  session.service.enqueue("POST", kSearch,
                          ok(found(R"({"id": "i9", "name": "hosts", "service": "EC2", "serviceRefreshRateInMins": 5,
                   "ec2": {"baseCredentials": {"roleArn": "arn:ec2", "externalId": "x9"}, "hostNameTags": ["Name"]}})"_json)));
  json imported = session.importState(kCloudWatch, "i9");
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  const json& state = imported["state"];
  EXPECT_EQ(state["service"], "EC2");
  EXPECT_EQ(state["role_arn"], "arn:ec2");
  EXPECT_EQ(state["external_id"], "x9");
  // hostname_tags is not an attribute of the CloudWatch type, so the service's ["Name"] has no
  // place in this state.
  EXPECT_FALSE(state.contains("hostname_tags"));
  // Null, where reading a CloudWatch integration without namespaces stores an empty list: the
  // CloudWatch attributes were not read at all.
  EXPECT_TRUE(state["namespaces"].is_null());
  // The configuration's own kind then replaces it.
  json planned = session.plan(kCloudWatch, state, cloudWatchConfig({{"name", "hosts"}}));
  // The expected value is a list of attribute paths, and each path is itself a list, hence the
  // nested arrays. EC2 in the state against the planned CLOUDWATCH is what forces the replacement.
  EXPECT_EQ(planned["requires_replace"], json::array({json::array({"service"})}));
}

// One resource change to apply; a null prior makes it a create.
struct Change {
  std::string type;
  json prior;
  json config;
};

// Plans each change, then applies them all at once, each in a request of its own.
void applyTogether(ProviderSession& session, const std::vector<Change>& changes) {
  // The plans are made one after another beforehand, so that only the applies overlap.
  std::vector<json> plans;
  for (const auto& change : changes) plans.push_back(session.plan(change.type, change.prior, change.config));
  std::vector<std::future<json>> inFlight;
  // Every request is sent before any answer is awaited. Waiting inside this loop would put the
  // applies in a row, and the test that creates take turns would then pass without any lock.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    inFlight.push_back(session.host().send("ApplyResourceChange", {{"type", changes[i].type},
                                                                   {"prior_state", changes[i].prior},
                                                                   {"planned_state", plans[i]["planned_state"]},
                                                                   {"planned_unknown", plans[i]["planned_unknown"]},
                                                                   {"config", changes[i].config}}));
  }
  // get() blocks until that apply is finished, so when the function returns nothing is in flight
  // and the recorded requests can be examined.
  for (auto& answer : inFlight) EXPECT_EQ(errors(answer.get()["result"]), std::vector<std::string>{});
}

// The requests of one method and path from the index `from` on, in the order they arrived.
std::vector<test_support::RecordedRequest> requestsTo(const ProviderSession& session, std::string_view method,
                                                      std::string_view path, std::size_t from = 0) {
  std::vector<test_support::RecordedRequest> matching;
  for (auto& request : session.requests(from)) {
    if (request.method == method && request.path == path) matching.push_back(std::move(request));
  }
  // Callers compare each request with the one before it, so the order has to be that of arrival.
  std::ranges::sort(matching, {}, &test_support::RecordedRequest::arrived);
  return matching;
}

// With the service answering after a delay, creates of three kinds that start together
// arrive one after another, while a create and an update are in flight at once.
TEST(CloudIntegrationLocks, CreatesTakeTurnsWhileACreateAndAnUpdateOverlap) {
  ProviderSession session;
  // One CloudWatch answer serves the creates of all three kinds; what matters here is when the
  // POSTs arrive, not what they carry.
  test_support::Answer delayed = ok(storedCloudWatch());
  // The delay keeps each create open long enough to be seen. Without a shared lock the other two
  // would arrive within those 400 ms, before the first is answered.
  delayed.delay = 400ms;
  for (int i = 0; i < 3; ++i) {
    session.service.enqueue("POST", kPath, delayed);
    session.service.enqueue("POST", kSearch, ok(kNothingFound));
  }
  applyTogether(session,
                {{kCloudWatch, nullptr, cloudWatchConfig()},
                 {kCloudTrail, nullptr, with({{"name", "trail"}, {"region", "r"}, {"bucket_name", "b"}}, kCredentials)},
                 {kEc2, nullptr, with({{"name", "hosts"}}, kCredentials)}});
  auto creates = requestsTo(session, "POST", kPath);
  ASSERT_EQ(creates.size(), 3u);
  // Each create may arrive only once its predecessor is answered. A lock per kind would fail here,
  // as the three creates are of three different kinds.
  for (std::size_t i = 1; i < creates.size(); ++i) {
    EXPECT_GE(creates[i].arrived, creates[i - 1].answered) << "create " << i << " arrived while another was in flight";
  }

  // Leaves the three creates above out of the checks that follow.
  std::size_t before = session.requests().size();
  // The update searches before it sends its PUT, so the create's POST can be well ahead. The
  // longer delay leaves room for the two to overlap all the same.
  delayed.delay = 1500ms;
  session.service.enqueue("POST", kPath, delayed);
  session.service.enqueue("PUT", std::string(kPath) + "/i1", delayed);
  // Three searches: the update's lookup and a read-back for each of the two changes. The answers
  // are alike, so it doesn't matter which search comes first.
  for (int i = 0; i < 3; ++i) session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  applyTogether(session, {{kCloudWatch, nullptr, cloudWatchConfig()},
                          {kCloudWatch, cloudWatchState(), cloudWatchConfig({{"metric_filter_regex", "x"}})}});
  auto created = requestsTo(session, "POST", kPath, before);
  auto updated = requestsTo(session, "PUT", std::string(kPath) + "/i1", before);
  ASSERT_EQ(created.size(), 1u);
  ASSERT_EQ(updated.size(), 1u);
  // Two requests overlap only if each arrives before the other is answered, so both checks are
  // needed. Had the create ended before the update began, this one would still hold and the next
  // would fail.
  EXPECT_LT(created[0].arrived, updated[0].answered) << "the create waited for the update";
  EXPECT_LT(updated[0].arrived, created[0].answered) << "the update waited for the create";
}

TEST(CloudIntegrationLocks, AFailedCreateOrUpdateReleasesItsLock) {
  ProviderSession session;
  // The first create is refused and the second accepted, both through the same plug-in, so a lock
  // kept after the refusal would still be in the way.
  session.service.enqueue("POST", kPath, failure(400, "Bad Request"));
  session.service.enqueue("POST", kPath, ok(storedCloudWatch()));
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  json refused = session.create(kCloudWatch, cloudWatchConfig());
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(refused["new_state"].is_null());
  // Needs the create lock again; it can only finish if the failed create gave it back.
  EXPECT_EQ(errors(session.create(kCloudWatch, cloudWatchConfig())), std::vector<std::string>{});

  json changed = cloudWatchConfig({{"metric_filter_regex", "x"}});
  // The first update uses up one search and the refused PUT, and has no read-back. The second
  // takes the remaining search, PUT and read-back.
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  session.service.enqueue("PUT", std::string(kPath) + "/i1", failure(409, "Conflict"));
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  session.service.enqueue("PUT", std::string(kPath) + "/i1", ok(storedCloudWatch()));
  session.service.enqueue("POST", kSearch, ok(found(storedCloudWatch())));
  // The message is compared whole: a refused update names the identifier but not the service's
  // 409.
  EXPECT_EQ(errors(session.update(kCloudWatch, cloudWatchState(), changed)),
            std::vector<std::string>{"unable to update CloudIntegration with id i1"});
  EXPECT_EQ(errors(session.update(kCloudWatch, cloudWatchState(), changed)), std::vector<std::string>{});
}

TEST(AwsExternalId, IsCreatedFromTheAnswerReadByItsPathAndDeleted) {
  ProviderSession session;
  // The service answers with the identifier itself as a plain JSON text, not with an object that
  // has an id member.
  session.service.enqueue("POST", kExternalIds, ok("ext-1"));
  json created = session.create(kExternalId, json::object());
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], json({{"id", "ext-1"}}));
  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 1u);  // no read-back
  EXPECT_EQ(sent[0].body, R"("")");

  std::string idPath = std::string(kExternalIds) + "/ext-1";
  session.service.enqueue("GET", idPath, ok("ext-1"));
  json read = session.read(kExternalId, created["new_state"]);
  EXPECT_EQ(read["new_state"], created["new_state"]);
  // Index 1 skips the create's POST, which leaves the read's single fetch.
  sent = session.requests(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, idPath);

  // The first delete is refused and the second goes through, to show that a failed delete can be
  // repeated.
  session.service.enqueue("DELETE", idPath, failure(403, "Forbidden"));
  session.service.enqueue("DELETE", idPath, ok(nullptr));
  json refused = session.destroy(kExternalId, created["new_state"]);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with("error deleting AWS External ID. server returned 403"))
      << errors(refused)[0];
  // The state stays as it was; dropping it here would lose track of an identifier the service
  // still has.
  EXPECT_EQ(refused["new_state"], created["new_state"]);
  json destroyed = session.destroy(kExternalId, created["new_state"]);
  EXPECT_EQ(errors(destroyed), std::vector<std::string>{});
  EXPECT_TRUE(destroyed["new_state"].is_null());
}

TEST(AwsExternalId, FailuresKeepWhatTheyMustAndAnUnknownIdIsDropped) {
  ProviderSession session;
  session.service.enqueue("POST", kExternalIds, failure(500, "Internal Server Error"));
  session.service.enqueue("POST", kExternalIds, ok(nullptr));
  // The causes stand in the order of the two queued answers: first the 500, then a success whose
  // null body holds no identifier. Both end as a failed create without any state.
  for (const char* cause : {"server returned 500", "the service's answer carries no id"}) {
    json refused = session.create(kExternalId, json::object());
    ASSERT_EQ(errors(refused).size(), 1u);
    EXPECT_TRUE(errors(refused)[0].starts_with(std::string("error creating AWS External ID. ") + cause))
        << errors(refused)[0];
    EXPECT_TRUE(refused["new_state"].is_null());
  }

  session.service.enqueue("GET", std::string(kExternalIds) + "/ext-2", failure(500, "Internal Server Error"));
  json failed = session.read(kExternalId, {{"id", "ext-2"}});
  ASSERT_EQ(errors(failed).size(), 1u);
  EXPECT_TRUE(errors(failed)[0].starts_with("unable to find AWS External ID ext-2. server returned 500"))
      << errors(failed)[0];
  // A 500 doesn't say that the identifier is gone, so the state is kept for the next refresh.
  EXPECT_EQ(failed["new_state"], json({{"id", "ext-2"}}));

  // An import has no earlier state to drop, so an identifier the service doesn't know is an error,
  // and the message has to name it.
  session.service.enqueue("GET", std::string(kExternalIds) + "/gone", failure(404, "Not Found"));
  auto imported = errors(session.importState(kExternalId, "gone"));
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_NE(imported[0].find("gone"), std::string::npos) << imported[0];
}

TEST(AwsIntegrationsAgainstTheSandbox, EachKindLivesAWholeLifeWithAnExternalIdOfItsOwn) {
  SandboxSession sandbox;
  json externalId = sandbox.plugin().create(kExternalId, json::object());
  ASSERT_EQ(errors(externalId), std::vector<std::string>{});
  // The integrations below use the identifier the sandbox has just handed out, where the other
  // tests use the fixed x1.
  json credentials = {{"role_arn", "arn:aws:iam::1:role/orvant"}, {"external_id", externalId["new_state"]["id"]}};
  // The two configurations differ in one attribute only, and its name is passed last: prefix here,
  // hostname_tags for EC2 below.
  sandbox.liveThrough(kCloudTrail,
                      with({{"name", "trail"}, {"region", "eu-west-1"}, {"bucket_name", "logs"}}, credentials),
                      with({{"name", "trail"}, {"region", "eu-west-1"}, {"bucket_name", "logs"}, {"prefix", "audit/"}},
                           credentials),
                      "prefix");
  sandbox.liveThrough(kEc2, with({{"name", "hosts"}}, credentials),
                      with(with({{"name", "hosts"}}, credentials), {{"hostname_tags", {"Name", "owner"}}}),
                      "hostname_tags");
  // The external id outlives the integrations that used it. It is read unchanged here, goes with
  // its own destroy, and a read after that gives a null state.
  json read = sandbox.plugin().read(kExternalId, externalId["new_state"]);
  EXPECT_EQ(read["new_state"], externalId["new_state"]);
  EXPECT_EQ(errors(sandbox.plugin().destroy(kExternalId, externalId["new_state"])), std::vector<std::string>{});
  EXPECT_TRUE(sandbox.plugin().read(kExternalId, externalId["new_state"])["new_state"].is_null());
}

}  // namespace
}  // namespace e2e
