// What every object service built on the generic service does, over each service's row:
// operations use the service's paths, with the identifier as one path segment, and an
// identifier that cannot be sent is refused before anything is sent. What a service does
// beyond this is tested in its own file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/alert.hpp"
#include "client/cloud_integration.hpp"
#include "client/dashboard.hpp"
#include "client/derivedmetric.hpp"
#include "client/externallinks.hpp"
#include "client/role.hpp"
#include "client/target.hpp"
#include "client/usergroup.hpp"
#include "exchange_fake.hpp"

namespace {

using exchange_test::RecordingOrvanter;
using orvant::QueryParams;

// What the tests expect of one service, said here rather than read from its row.
template <class Service>
struct Expect;

// Each specialization must offer the same members, because the typed tests reach them all through
// E. The primary template is only declared, so a service that is listed in Services without a
// specialization does not compile.
template <>
struct Expect<orvant::Alerts> {
  // A pointer to the member lets the shared test write record.*E::id even where the field has
  // another name, as with CloudIntegration::Id.
  static constexpr auto id = &orvant::Alert::ID;
  static constexpr const char* path = "/api/v2/alert";
  static constexpr const char* getRefusal = "alert id field is not set";
  // The refusal of a change lacks the "is" that the one of Get has. The texts are compared
  // exactly, so the two constants must stay apart.
  static constexpr const char* changeRefusal = "alert id field not set";
  static constexpr bool refusesEmptyChange = false;  // sent, and the service answers
  static constexpr bool trash = true;
  // What remains of the identifier differs by kind: here it becomes absent, for derived metrics,
  // among others, it becomes an empty text, and a role keeps it.
  static std::optional<std::string> afterDelete() { return std::nullopt; }
  static orvant::Alert creatable() { return {.Name = "n"}; }
};

// Targets treat identifiers as alerts do, sending an empty one on a change and leaving it absent
// after a deletion, but they have no trash.
template <>
struct Expect<orvant::Targets> {
  static constexpr auto id = &orvant::Target::ID;
  static constexpr const char* path = "/api/v2/notificant";
  static constexpr const char* getRefusal = "target id field is not set";
  static constexpr const char* changeRefusal = "target id field not set";
  static constexpr bool refusesEmptyChange = false;
  static constexpr bool trash = false;
  static std::optional<std::string> afterDelete() { return std::nullopt; }
  static orvant::Target creatable() { return {.Title = "t"}; }
};

template <>
struct Expect<orvant::DerivedMetrics> {
  static constexpr auto id = &orvant::DerivedMetric::ID;
  static constexpr const char* path = "/api/v2/derivedmetric";
  static constexpr const char* getRefusal = "id must be specified";
  static constexpr const char* changeRefusal = "id must be specified";
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = true;
  static std::optional<std::string> afterDelete() { return ""; }
  // Create refuses a derived metric without a name, a query or minutes, so all three are filled;
  // with fewer the shared test would stop at its first call.
  static orvant::DerivedMetric creatable() { return {.Name = "n", .Query = "q", .Minutes = 1}; }
};

template <>
struct Expect<orvant::Dashboards> {
  static constexpr auto id = &orvant::Dashboard::ID;
  static constexpr const char* path = "/api/v2/dashboard";
  static constexpr const char* getRefusal = "dashboard id field is not set";
  static constexpr const char* changeRefusal = "dashboard id field not set";
  // A default dashboard writes its id as "", as dashboard_test.cpp shows. An empty text is thus
  // how a missing identifier looks for this kind, and a change must refuse it.
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = true;
  static std::string afterDelete() { return ""; }
  static orvant::Dashboard creatable() { return {.Name = "Ops", .Url = "ops"}; }
};

template <>
struct Expect<orvant::CloudIntegrations> {
  static constexpr auto id = &orvant::CloudIntegration::Id;
  static constexpr const char* path = "/api/v2/cloudintegration";
  static constexpr const char* getRefusal = "cloud integration id must be specified";
  static constexpr const char* changeRefusal = "cloud integration id must be specified";
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = true;
  static std::string afterDelete() { return ""; }
  static orvant::CloudIntegration creatable() { return {.Name = "aws", .Service = "EC2"}; }
};

template <>
struct Expect<orvant::ExternalLinks> {
  static constexpr auto id = &orvant::ExternalLink::ID;
  static constexpr const char* path = "/api/v2/extlink";
  static constexpr const char* getRefusal = "id must be specified";
  static constexpr const char* changeRefusal = "id must be specified";
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = false;
  static std::optional<std::string> afterDelete() { return ""; }
  static orvant::ExternalLink creatable() {
    // Create refuses a link that lacks any of these three fields.
    return {.Name = "n", .Description = "d", .Template = "https://t/{{source}}"};
  }
};

template <>
struct Expect<orvant::UserGroups> {
  static constexpr auto id = &orvant::UserGroup::ID;
  static constexpr const char* path = "/api/v2/usergroup";
  static constexpr const char* getRefusal = "usergroup ID field is not set";
  static constexpr const char* changeRefusal = "usergroup ID must be specified";
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = false;
  static std::optional<std::string> afterDelete() { return ""; }
  static orvant::UserGroup creatable() { return {.Name = "n"}; }
};

template <>
struct Expect<orvant::Roles> {
  static constexpr auto id = &orvant::Role::ID;
  static constexpr const char* path = "/api/v2/role";
  static constexpr const char* getRefusal = "the ID field must be specified";
  static constexpr const char* changeRefusal = "the ID field must be specified";
  static constexpr bool refusesEmptyChange = true;
  static constexpr bool trash = false;
  // This value is the identifier in the answers of the paths test, so it must change together with
  // kAnswer there.
  static std::string afterDelete() { return "x/1"; }  // kept
  static orvant::Role creatable() { return {.Name = "n"}; }
};

template <class Service>
class ObjectService : public testing::Test {
 protected:
  using Record = typename Service::Record;
  using E = Expect<Service>;

  // Gives the tests one way to delete through each service. The branch not taken is never
  // instantiated, so a service need only offer the form of Delete that matches its trash flag; a
  // plain `if` would require both to compile. Without a trash the skipTrash argument has no
  // effect.
  static orvant::Status remove(const Service& service, Record& record, bool skipTrash = true) {
    if constexpr (E::trash) {
      return service.Delete(record, skipTrash);
    } else {
      return service.Delete(record);
    }
  }
};

using Services = testing::Types<orvant::Alerts, orvant::Targets, orvant::DerivedMetrics, orvant::Dashboards,
                                orvant::CloudIntegrations, orvant::ExternalLinks, orvant::UserGroups, orvant::Roles>;
// Runs every typed test below once for each listed service, with TypeParam as the service. A new
// service needs an entry in the list as well as its Expect row, since the row alone runs nothing.
TYPED_TEST_SUITE(ObjectService, Services);

TYPED_TEST(ObjectService, OperationsUseTheirPathsWithTheIdentifierAsOneSegment) {
  using E = typename TestFixture::E;
  const std::string object = std::string(E::path) + "/x%2F1";
  constexpr const char* kAnswer = R"({"response":{"id":"x/1"}})";
  // Five answers cover the longest run, the four operations and the second deletion for kinds with
  // a trash. The other kinds leave the last answer unused, which the fake does not mind.
  RecordingOrvanter recording({kAnswer, kAnswer, kAnswer, kAnswer, kAnswer});
  TypeParam service(recording);

  auto record = E::creatable();
  // The record gets its identifier only from the answer to Create. Get, Update and the deletion
  // then use that same record, so the calls must stay in this order.
  ASSERT_TRUE(service.Create(record));
  EXPECT_EQ(TypeParam::identifier(record), "x/1");
  ASSERT_TRUE(service.Get(record));
  ASSERT_TRUE(service.Update(record));
  ASSERT_TRUE(this->remove(service, record));
  EXPECT_EQ(record.*E::id, E::afterDelete());

  std::vector<std::pair<std::string, std::string>> expected = {{"POST", E::path},
                                                               {"GET", object},
                                                               {"PUT", object},
                                                               {"DELETE", object}};
  if constexpr (E::trash) {
    // The first deletion has taken the identifier away for every kind with a trash, so the second
    // needs a record that carries it again.
    record = TypeParam::withIdentifier("x/1");
    ASSERT_TRUE(this->remove(service, record, false));
    expected.emplace_back("DELETE", object);
  }
  // This check must be a fatal one: the lines after it index into the recorded requests and would
  // read past the end if one were missing.
  ASSERT_EQ(recording.sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recording.sent[i].method, expected[i].first) << i;
    EXPECT_EQ(recording.sent[i].path, expected[i].second) << i;
  }
  EXPECT_EQ(recording.sent[0].params, std::nullopt);
  if constexpr (E::trash) {
    // Counted from zero, requests 3 and 4 are the two deletions. The first used the helper's
    // default of true and the second passed false, and the flag is sent both times, not left out
    // when false.
    EXPECT_EQ(recording.sent[3].params, (QueryParams{{"skipTrash", "true"}}));
    EXPECT_EQ(recording.sent[4].params, (QueryParams{{"skipTrash", "false"}}));
  } else {
    EXPECT_EQ(recording.sent[3].params, std::nullopt) << "no trash flag";
  }
}

// The service answers an object in its trash with its flags; only a kind with a trash has
// them, and a search of its trash goes to the "/deleted" search.
TYPED_TEST(ObjectService, TellsAnObjectInTheTrashAndSearchesTheTrash) {
  using E = typename TestFixture::E;
  // The answers serve the two Gets and then the search. The first two carry both flags with the
  // same value, so they suit a kind whichever of the two it reads. Kinds without a trash never ask
  // for the third.
  RecordingOrvanter recording({R"({"response":{"id":"1","deleted":true,"inTrash":true}})",
                               R"({"response":{"id":"1","deleted":false,"inTrash":false}})",
                               R"({"response":{"items":[{"id":"1"}],"moreItems":false}})"});
  TypeParam service(recording);
  auto trashed = TypeParam::withIdentifier("1");
  ASSERT_TRUE(service.Get(trashed));
  // A kind without a trash must report false here although the answer says true.
  EXPECT_EQ(TypeParam::inTrash(trashed), E::trash);
  auto live = TypeParam::withIdentifier("1");
  ASSERT_TRUE(service.Get(live));
  EXPECT_FALSE(TypeParam::inTrash(live));
  if constexpr (E::trash) {
    auto found = service.FindDeleted({{.Key = "id", .Value = "1", .MatchingMethod = "EXACT"}});
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found->size(), 1u);
    ASSERT_EQ(recording.sent.size(), 3u);
    // Cuts the "/api/v2/" prefix off the service's path to find the name to search under:
    // "/api/v2/alert" leaves "alert", which gives "/api/v2/search/alert/deleted".
    EXPECT_EQ(recording.sent[2].path,
              "/api/v2/search/" + std::string(E::path).substr(std::string("/api/v2/").size()) + "/deleted");
  }
}

TYPED_TEST(ObjectService, RefusesAnIdentifierItCannotSendWithoutSending) {
  using E = typename TestFixture::E;
  RecordingOrvanter recording({});
  TypeParam service(recording);

  // The braces value-initialize the record, so its identifier is whatever the kind starts with,
  // and each operation must treat that as missing.
  typename TestFixture::Record absent{};
  EXPECT_EQ(service.Get(absent).error().message, E::getRefusal);
  EXPECT_EQ(service.Update(absent).error().message, E::changeRefusal);
  EXPECT_EQ(this->remove(service, absent).error().message, E::changeRefusal);

  auto empty = TypeParam::withIdentifier("");
  EXPECT_EQ(service.Get(empty).error().message, E::getRefusal);
  // Alerts and targets skip these checks because they do send an empty identifier. That request
  // would be recorded, and the last check, that nothing was sent, would fail.
  if constexpr (E::refusesEmptyChange) {
    EXPECT_EQ(service.Update(empty).error().message, E::changeRefusal);
    EXPECT_EQ(this->remove(service, empty).error().message, E::changeRefusal);
  }
  EXPECT_TRUE(recording.sent.empty());
}

}  // namespace
