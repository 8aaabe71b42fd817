// What is special to alert targets: routes and their filters, headers sent as {} when none
// are configured, answers that cannot be read, and routes through the sandbox.
#include <gtest/gtest.h>

#include "provider_session.hpp"
#include "sandbox_session.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

constexpr const char* kType = "orvant_alert_target";
constexpr const char* kPath = "/api/v2/notificant";
// `t1` is the identifier that `stored` answers with, so the two must change together.
constexpr const char* kTargetPath = "/api/v2/notificant/t1";

const json kTarget = R"({"name": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
                         "template": "{{alert}}", "recipient": "ops@example.com"})"_json;

// The service's answer for `kTarget`, under the service's own member names: `name` is `title`
// there, and `route` is `routes`. Unset texts come as "" and unset routes as null.
json stored(const json& changes = json::object()) {
  return with(R"({"id": "t1", "title": "ops", "description": "the ops team", "triggers": ["ALERT_OPENED"],
                  "template": "{{alert}}", "method": "", "recipient": "ops@example.com", "routes": null,
                  "emailSubject": "", "isHtmlContent": false, "contentType": "", "customHttpHeaders": {}})"_json,
              changes);
}

// A filter travels as its key and value joined by a blank. Routes with an empty method and target
// are dropped, and when none is left the member is null, not an empty list. In the last case only
// the second of two routes is sent, without a `filter` member.
TEST(AlertTarget, RoutesAreSentWithTheirFilterTextAndEmptyOnesNotAtAll) {
  struct Case {
    json routes;
    std::string sent;  // the "routes" member of the request
  };
  const Case cases[] = {
      {json(nullptr), "null"},
      {R"([{"method": "WEBHOOK", "target": "https://hook", "filter": {"key": "env", "value": "prod"}}])"_json,
       R"([{"method":"WEBHOOK","target":"https://hook","filter":"env prod"}])"},
      {R"([{"method": "", "target": ""}])"_json, "null"},
      {R"([{"method": "", "target": "", "filter": {}}, {"method": "EMAIL", "target": "a@example.com"}])"_json,
       R"([{"method":"EMAIL","target":"a@example.com"}])"},
  };
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routes.dump());
    // One session serves all the cases and its list of requests keeps growing, so the count taken
    // here picks out those that the current case causes.
    std::size_t before = session.requests().size();
    session.service.enqueue("POST", kPath, ok(stored()));
    json config = c.routes.is_null() ? kTarget : with(kTarget, {{"route", c.routes}});
    json created = session.create(kType, config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    EXPECT_EQ(created["new_state"]["id"], "t1");
    auto sent = session.requests(before);
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as text, so the order of its members counts. `id` is null because the
    // target does not exist yet, and `customHttpHeaders` is {} although `kTarget` has no headers.
    EXPECT_EQ(sent[0].body,
              R"({"description":"the ops team","id":null,"template":"{{alert}}","title":"ops","method":"","routes":)" +
                  c.sent +
                  R"(,"recipient":"ops@example.com","emailSubject":"","isHtmlContent":false,"contentType":"",)"
                  R"("customHttpHeaders":{},"triggers":["ALERT_OPENED"]})");
  }
}

TEST(AlertTarget, AFilterThatCannotTravelAsOneTextIsRefusedAndNothingIsSent) {
  // The blank separates key from value in the text sent, so neither may contain one. A missing
  // entry or a further one such as `region` has no place in that text either.
  const json filters[] = {
      R"({"key": "env"})"_json,
      R"({"value": "prod"})"_json,
      R"({"key": "env", "value": "prod", "region": "eu"})"_json,
      R"({"region": "eu"})"_json,
      // "env prod staging" would read back as the value "prod": no plan would ever settle.
      R"({"key": "env", "value": "prod staging"})"_json,
      R"({"key": "my env", "value": "prod"})"_json,
  };
  ProviderSession session;
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter.dump());
    json config = with(kTarget, {{"route", {{{"method", "WEBHOOK"}, {"target", "https://hook"}, {"filter", filter}}}}});
    json validated = session.call("ValidateResourceConfig", {{"type", kType}, {"config", config}});
    auto refused = errors(validated);
    ASSERT_EQ(refused.size(), 1u) << validated.dump();
    EXPECT_TRUE(
        refused[0].starts_with("route with method \"WEBHOOK\" and target \"https://hook\": filter needs both "
                               "entries \"key\" and \"value\", each without a blank, and no others, got "))
        << refused[0];

    // A host that plans and applies without validating gets the same refusal.
    json planned = session.plan(kType, nullptr, config);
    EXPECT_EQ(errors(planned), refused);
    // Planning the bad configuration gives an error, so the plan is made from a route without a
    // filter, and the bad filter is put into it by hand. That way the refusal has to come from
    // `apply` itself.
    json elsewhere = session.plan(kType, nullptr,
                                  with(kTarget, {{"route", {{{"method", "WEBHOOK"}, {"target", "https://hook"}}}}}));
    elsewhere["planned_state"]["route"][0]["filter"] = filter;
    json created = session.apply(kType, nullptr, elsewhere, config);
    EXPECT_EQ(errors(created), refused);
    EXPECT_TRUE(created["new_state"].is_null());
  }
  EXPECT_TRUE(session.requests().empty());

  // The same route with a complete filter passes, which ties the refusals above to the filter
  // alone.
  json complete =
      with(kTarget,
           {{"route",
             {{{"method", "WEBHOOK"}, {"target", "https://hook"}, {"filter", {{"key", "env"}, {"value", "prod"}}}}}}});
  EXPECT_EQ(errors(session.call("ValidateResourceConfig", {{"type", kType}, {"config", complete}})),
            std::vector<std::string>{});
}

// Reading splits the text at the blanks and keeps the first two pieces, so `staging` is lost and a
// lone `env` gets an empty value. An empty text and a missing member both give {}.
TEST(AlertTarget, FilterTextsReadBackAsTwoEntriesAndNoFilterPlansNoChange) {
  struct Case {
    json filter;  // as the service answers it; null: no "filter" member
    json stored;  // the block's filter in state
  };
  const Case cases[] = {
      {"env prod", {{"key", "env"}, {"value", "prod"}}},
      {"env prod staging", {{"key", "env"}, {"value", "prod"}}},
      {"env", {{"key", "env"}, {"value", ""}}},
      {"", json::object()},
      {nullptr, json::object()},
  };
  ProviderSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.dump());
    json route = {{"method", "EMAIL"}, {"target", "a@example.com"}};
    if (!c.filter.is_null()) route["filter"] = c.filter;
    session.service.enqueue("GET", kTargetPath, ok(stored({{"routes", {route}}})));
    json read = session.read(kType, {{"id", "t1"}});
    ASSERT_EQ(errors(read), std::vector<std::string>{});
    json block = {{"method", "EMAIL"}, {"target", "a@example.com"}, {"filter", c.stored}};
    EXPECT_EQ(read["new_state"]["route"], json::array({block}));

    // The state now holds {} where the configuration has no filter at all. The plan must take the
    // two as equal, or it would show a change after each read.
    if (c.stored.empty()) {
      json config = with(kTarget, {{"route", {{{"method", "EMAIL"}, {"target", "a@example.com"}}}}});
      EXPECT_EQ(session.plan(kType, read["new_state"], config)["planned_state"], read["new_state"]);
    }
  }
}

TEST(AlertTarget, AnswersThatCannotBeReadFailNamingTheTargetAndLeaveTheStateAsItWas) {
  // The first answer is no JSON; the others parse but hold a member of the wrong type, a text for
  // the routes and a number among the triggers.
  const test_support::Answer answers[] = {
      {.body = "not json"},
      {.body = R"({"response": {"id": "t1", "routes": "WEBHOOK"}})"},
      {.body = R"({"response": {"id": "t1", "triggers": [1]}})"},
  };
  ProviderSession session;
  json state = {{"id", "t1"}, {"name", "ops"}};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.body);
    // The answer is queued twice, here for the read and below for the create. A failed read names
    // the target by its identifier and keeps the prior state; a failed create has only the name to
    // go by and leaves a null state.
    session.service.enqueue("GET", kTargetPath, answer);
    json read = session.read(kType, state);
    ASSERT_EQ(errors(read).size(), 1u);
    EXPECT_TRUE(errors(read)[0].starts_with("error finding Orvant Alert Target t1. json: ")) << errors(read)[0];
    EXPECT_EQ(read["new_state"]["id"], "t1");
    EXPECT_EQ(read["new_state"]["name"], "ops");

    session.service.enqueue("POST", kPath, answer);
    json created = session.create(kType, kTarget);
    ASSERT_EQ(errors(created).size(), 1u);
    EXPECT_TRUE(errors(created)[0].starts_with("error Creating Target ops. json: ")) << errors(created)[0];
    EXPECT_TRUE(created["new_state"].is_null());
  }
}

TEST(AlertTarget, UpdateOverwritesTheFoundTargetAndKeepsItsIdentifier) {
  ProviderSession session;
  // The target found has an old route and the method `EMAIL`, yet the update sends null routes and
  // an empty method: the configuration decides, and nothing of these old values carries over.
  session.service.enqueue("POST", "/api/v2/search/notificant",
                          ok({{"items", {stored({{"routes", {{{"target", "old"}}}}, {"method", "EMAIL"}})}},
                              {"moreItems", false}}));
  session.service.enqueue("PUT", kTargetPath, ok(stored()));
  json prior = with(kTarget, {{"id", "t1"}});
  json updated = session.update(kType, prior, with(kTarget, {{"recipient", "b@example.com"}}));
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  // The answer queued for the PUT still has the old recipient, so the new one in the state comes
  // from the plan and not from that answer.
  EXPECT_EQ(updated["new_state"]["recipient"], "b@example.com");

  auto sent = session.requests();
  ASSERT_EQ(sent.size(), 2u);  // the search and the update; no read-back
  EXPECT_EQ(sent[0].body, R"({"query":[{"key":"id","value":"t1","matchingMethod":"EXACT"}],"limit":100,"offset":0})");
  EXPECT_EQ(sent[1].body,
            R"({"description":"the ops team","id":"t1","template":"{{alert}}","title":"ops","method":"",)"
            R"("routes":null,"recipient":"b@example.com","emailSubject":"","isHtmlContent":false,"contentType":"",)"
            R"("customHttpHeaders":{},"triggers":["ALERT_OPENED"]})");
}

// No answers are queued here: the sandbox has to give back what it was sent. After the read a plan
// must equal the state, also for the second route, which has no filter.
TEST(AlertTarget, RoutesSettleAgainstTheSandbox) {
  json config = R"({"name": "ops hook", "description": "pages ops", "triggers": ["ALERT_OPENED"],
                    "template": "{{alert}}", "method": "WEBHOOK", "recipient": "https://hooks.example/ops",
                    "route": [{"method": "EMAIL", "target": "oncall@example.com",
                               "filter": {"key": "env", "value": "prod"}},
                              {"method": "PAGERDUTY", "target": "key-1"}]})"_json;
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json created = s.create(kType, config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  json state = s.read(kType, created["new_state"])["new_state"];
  EXPECT_EQ(state["route"].size(), 2u);
  EXPECT_EQ(s.plan(kType, state, config)["planned_state"], state);

  // The new list drops the second route and changes the first one's filter, so leftovers of the
  // old routes would show. The filter is written out because an omitted one reads back as {} and
  // would differ from the configuration in the comparison below.
  json changed = with(config, {{"route",
                                {{{"method", "EMAIL"},
                                  {"target", "oncall@example.com"},
                                  {"filter", {{"key", "env"}, {"value", "staging"}}}}}}});
  json updated = s.update(kType, state, changed);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json refreshed = s.read(kType, updated["new_state"])["new_state"];
  EXPECT_EQ(refreshed["route"], changed["route"]);
  EXPECT_EQ(s.plan(kType, refreshed, changed)["planned_state"], refreshed);
}

}  // namespace
}  // namespace e2e
