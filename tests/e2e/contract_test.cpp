// What every resource type owes its users, through the built plug-in: create with the
// answer recorded, an answer without an identifier recorded as nothing, a vanished object
// forgotten and any other failure reported with the state kept, update, delete, import, every
// declared attribute stored, and a whole life against the sandbox. Each type's Contract, in
// a file of its own (contract_*.cpp), says what differs: paths, a minimal configuration, a
// stored answer, the state and the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "contract.hpp"
#include "sandbox_session.hpp"
#include "support/refusing_port.hpp"

namespace e2e {
namespace {

// Answers are queued before the plug-in is called, and the requests it sent are checked
// afterwards. A type that reads back needs a second answer and must send exactly two requests, the
// POST first; otherwise the POST is the only one.
TEST_P(ResourceContract, CreateSendsTheConfigurationAndRecordsTheObject) {
  this->session.service.enqueue("POST", c.path, ok(c.stored));
  if (c.readsBack) this->readFinds(c.stored);

  json created = this->session.create(c.type, c.config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], *c.createdState);

  auto sent = this->session.requests();
  ASSERT_EQ(sent.size(), c.readsBack ? 2u : 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, *c.path);
  if (c.readsBack) {
    EXPECT_EQ(sent[1].path, this->readPath());
  }
}

// Two POST answers are queued up front and used in order: the 400 by the first create, the one
// without an identifier by the second. The key replaced is idKey, since a type may name its
// identifier differently, as the user does with "identifier".
TEST_P(ResourceContract, CreateRefusedOrAnsweredWithoutAnIdentifierRecordsNothing) {
  this->session.service.enqueue("POST", c.path, failure(400, "Bad Request"));
  this->session.service.enqueue("POST", c.path, ok(with(c.stored, {{c.idKey, nullptr}})));

  json refused = this->session.create(c.type, c.config);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with(std::string(c.createFailure) + "server returned 400 Bad Request"))
      << errors(refused)[0];
  EXPECT_TRUE(refused["new_state"].is_null());

  // Where the configuration already gives the identifier, an answer lacking it does no harm and
  // the object is recorded under c.id. Elsewhere there is nothing to record it by, so the create
  // must fail and leave no state.
  if (c.idFromConfiguration) {
    if (c.readsBack) this->readFinds(c.stored);
    json named = this->session.create(c.type, c.config);
    EXPECT_EQ(errors(named), std::vector<std::string>{});
    EXPECT_EQ(named["new_state"]["id"], *c.id);
    // Counts the whole session: the refused POST, the second POST and, for a type that reads back,
    // one read, so 3 or 2. The refused create must therefore not have read anything.
    EXPECT_EQ(this->session.requests().size(), c.readsBack ? 3u : 2u);
  } else {
    json withoutId = this->session.create(c.type, c.config);
    EXPECT_EQ(errors(withoutId), std::vector<std::string>{c.createdWithoutIdFailure()});
    EXPECT_TRUE(withoutId["new_state"].is_null());
    EXPECT_EQ(this->session.requests().size(), 2u);
  }
}

// The two answers are queued in the order the reads use them, gone first and failing second.
// Swapping them would have each read judged by the other's rule.
TEST_P(ResourceContract, ReadForgetsAVanishedObjectAndKeepsItOnAnyOtherFailure) {
  this->readFindsNothing();
  this->readFails();

  json gone = this->session.read(c.type, c.state);
  // For a type with readKeepsVanished, such as the user group, a 404 is reported like any other
  // failure and the state must come back whole. For the others the state becomes null with no
  // error.
  if (c.readKeepsVanished) {
    ASSERT_EQ(errors(gone).size(), 1u);
    EXPECT_TRUE(errors(gone)[0].starts_with(std::string(c.readFailure) + "server returned 404 ")) << errors(gone)[0];
    EXPECT_EQ(gone["new_state"], *c.state);
  } else {
    EXPECT_EQ(errors(gone), std::vector<std::string>{});
    EXPECT_TRUE(gone["new_state"].is_null());
  }

  json failed = this->session.read(c.type, c.state);
  ASSERT_EQ(errors(failed).size(), 1u);
  EXPECT_TRUE(errors(failed)[0].starts_with(std::string(c.readFailure) + "server returned 500 ")) << errors(failed)[0];
  EXPECT_EQ(failed["new_state"], *c.state);
}

// Runs up to four updates on one session: accepted, refused with 409, object gone, lookup failing.
// The last two make sense only for a type whose update looks the object up first, so the others
// stop after the refusal.
TEST_P(ResourceContract, UpdateSendsTheChangeAndTellsAVanishedObjectFromAFailedLookup) {
  const bool looksUp = c.updateLooksUp;
  if (looksUp) this->lookupFinds(c.stored);
  this->session.service.enqueue("PUT", this->objectPath(), ok(c.storedChanged));
  if (c.readsBack) this->readFinds(c.storedChanged);
  json updated = this->session.update(c.type, c.state, c.changed);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  // Only the changed attribute is compared, against the configuration rather than the service's
  // answer, so a value lost in translation on the way back shows up here.
  EXPECT_EQ(updated["new_state"][*c.changedAttribute], (*c.changed)[*c.changedAttribute]);
  auto sent = this->session.requests();
  // Position of the PUT among the requests: 1 when a lookup goes ahead of it, 0 when it is sent
  // straight away. The size is checked as a minimum because a read may follow.
  const std::size_t put = looksUp ? 1 : 0;
  ASSERT_GE(sent.size(), put + 1);
  EXPECT_EQ(sent[put].method, "PUT");
  EXPECT_EQ(sent[put].path, this->objectPath());
  // The member is searched for as text in the body, in the service's own naming: a user's changed
  // permissions must appear as "groups":["p2"]. It has to be written exactly as the plug-in
  // serializes it, without spaces.
  EXPECT_NE(sent[put].body.find(*c.changedMember), std::string::npos) << sent[put].body;

  if (looksUp) this->lookupFinds(c.stored);
  this->session.service.enqueue("PUT", this->objectPath(), failure(409, "Conflict"));
  json refused = this->session.update(c.type, c.state, c.changed);
  ASSERT_EQ(errors(refused).size(), 1u);
  // Some types report the service's reason after their own message, so only the beginning is
  // fixed. The rest must give exactly updateFailure and nothing more.
  if (c.updateFailureCarriesCause) {
    EXPECT_TRUE(errors(refused)[0].starts_with(std::string(c.updateFailure) + "server returned 409 Conflict"))
        << errors(refused)[0];
  } else {
    EXPECT_EQ(errors(refused)[0], *c.updateFailure);
  }
  EXPECT_EQ(refused["new_state"]["id"], *c.id);
  if (!looksUp) return;

  // Remembers how many requests came before, so that the final count covers just the two updates
  // below.
  std::size_t before = this->session.requests().size();
  this->lookupFindsNothing();
  this->lookupFails();
  json gone = this->session.update(c.type, c.state, c.changed);
  // A null vanishedUpdateFailure means that the update quietly drops the object from state.
  // Otherwise its text is the one expected error and the object keeps its identifier.
  if (c.vanishedUpdateFailure == nullptr) {
    EXPECT_EQ(errors(gone), std::vector<std::string>{});
    EXPECT_TRUE(gone["new_state"].is_null());
  } else {
    EXPECT_EQ(errors(gone), std::vector<std::string>{c.vanishedUpdateFailure});
    EXPECT_EQ(gone["new_state"]["id"], *c.id);
  }

  // A failed lookup says nothing about whether the object exists, so the update must report it and
  // keep the object, unlike the case just above.
  json failedFetch = this->session.update(c.type, c.state, c.changed);
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with(std::string(c.updateLookupFailure) + "server returned 500 "))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"]["id"], *c.id);
  // The two fetches, and no PUT after either.
  EXPECT_EQ(this->session.requests(before).size(), 2u + this->trashSearches());
}

// All answers are queued first, in the order of the calls below: accepted delete, refused delete,
// then, with a lookup, a vanished object and a failed fetch. Changing the order of the calls means
// changing the queue with them.
TEST_P(ResourceContract, DeleteGoesPastTheTrashAndKeepsTheObjectWhenRefused) {
  const bool looksUp = c.deleteLooksUp;
  if (looksUp) this->lookupFinds(c.stored);
  this->session.service.enqueue("DELETE", this->objectPath(), ok(c.stored));
  // A read after the delete finds the object gone.
  if (c.deleteReadsBack) this->readFindsNothing();
  if (looksUp) this->lookupFinds(c.stored);
  this->session.service.enqueue("DELETE", this->objectPath(), failure(403, "Forbidden"));
  if (looksUp) {
    this->lookupFindsNothing();
    this->lookupFails();
  }

  json deleted = this->session.destroy(c.type, c.state);
  EXPECT_EQ(errors(deleted), std::vector<std::string>{});
  EXPECT_TRUE(deleted["new_state"].is_null());
  auto sent = this->session.requests();
  const std::size_t removal = looksUp ? 1 : 0;
  // With a lookup and a read afterwards, removal is 1 and the total 1 + 1 + 1 = 3. With neither it
  // is the DELETE alone.
  ASSERT_EQ(sent.size(), removal + 1 + (c.deleteReadsBack ? 1 : 0));
  EXPECT_EQ(sent[removal].method, "DELETE");
  EXPECT_EQ(sent[removal].query, *c.deleteQuery);

  json refused = this->session.destroy(c.type, c.state);
  ASSERT_EQ(errors(refused).size(), 1u);
  EXPECT_TRUE(errors(refused)[0].starts_with(std::string(c.deleteFailure) + "server returned 403 Forbidden"))
      << errors(refused)[0];
  // The whole state is compared, not just the identifier: a refused delete may change nothing.
  EXPECT_EQ(refused["new_state"], *c.state);
  // What follows needs a lookup to fail. In the final count the two deletes above take a lookup
  // and a DELETE each, and the two below a lookup each, which makes 6; a read after the successful
  // delete makes it 7, and trash searches come on top.
  if (!looksUp) return;

  json vanished = this->session.destroy(c.type, c.state);
  if (c.deleteOfVanishedSucceeds) {
    EXPECT_EQ(errors(vanished), std::vector<std::string>{});
    EXPECT_TRUE(vanished["new_state"].is_null());
  } else {
    // Types that don't treat a missing object as already deleted report the 404 under the lookup's
    // message and keep the state.
    ASSERT_EQ(errors(vanished).size(), 1u);
    EXPECT_TRUE(errors(vanished)[0].starts_with(std::string(c.deleteLookupFailure) + "server returned 404"))
        << errors(vanished)[0];
    EXPECT_EQ(vanished["new_state"], *c.state);
  }

  json failedFetch = this->session.destroy(c.type, c.state);
  ASSERT_EQ(errors(failedFetch).size(), 1u);
  EXPECT_TRUE(errors(failedFetch)[0].starts_with(std::string(c.deleteLookupFailure) + "server returned 500 "))
      << errors(failedFetch)[0];
  EXPECT_EQ(failedFetch["new_state"], *c.state);
  // Nothing is deleted without a fetch that found it.
  EXPECT_EQ(this->session.requests().size(), (c.deleteReadsBack ? 7u : 6u) + this->trashSearches());
}

TEST_P(ResourceContract, ImportStoresEveryDeclaredAttribute) {
  this->readFinds(c.stored);
  json imported = this->session.importState(c.type, c.id);
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  EXPECT_EQ(imported["state"], *c.state);

  // Seeded with "id" by hand; being a set, it is unaffected if the schema declares the identifier
  // as well.
  std::set<std::string> declared{"id"};
  std::set<std::string> stored;
  json schema = this->session.call("GetSchema", json::object());
  for (const char* kind : {"attributes", "blocks"}) {
    for (const auto& [name, entry] : schema["resources"][c.type][kind].items()) declared.insert(name);
  }
  for (const auto& [name, value] : imported["state"].items()) {
    // Null means not stored, while an empty list counts as stored. A role with permissions [] and
    // assignees null therefore yields permissions but not assignees.
    if (!value.is_null()) stored.insert(name);
  }
  // Attributes that are never read back leave the expected set, so the comparison works both ways:
  // a declared attribute left null fails, and so does one listed as unread that import fills in
  // after all.
  for (const auto& name : c.unreadAttributes) declared.erase(name);
  EXPECT_EQ(stored, declared);

  // A type read by a search gets an empty page instead of a 404, and the trash must come up empty
  // too before the object counts as missing.
  if (this->readSearches()) {
    this->session.service.enqueue("POST", this->readPath(), ok({{"items", json::array()}, {"moreItems", false}}));
    this->trashFindsNothing();
  } else {
    this->session.service.enqueue("GET", std::string(c.path) + "/nope", failure(404, "Not Found"));
  }
  auto missing = errors(this->session.importState(c.type, "nope"));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_NE(missing[0].find("nope"), std::string::npos) << missing[0];
}

// A refused connection to a port whose number holds "404", for an identifier that holds
// "404", is an outage: the object must stay in state, never be taken for one that is gone.
TEST_P(ResourceContract, AnOutageNeverPassesForAVanishedObject) {
  test_support::RefusingPort refusing("404");
  // A session of its own, pointed at the refusing port, because the fixture's session talks to the
  // scripted service.
  ProviderSession cutOff({{"ORVANT_ADDRESS", "127.0.0.1:" + std::to_string(refusing.port())}});
  json state = with(c.state, {{"id", "x404"}});
  // The list runs the read first and then the delete, each starting from the same state, so
  // neither depends on the other's result.
  for (const json& result : {cutOff.read(c.type, state), cutOff.destroy(c.type, state)}) {
    ASSERT_EQ(errors(result).size(), 1u);
    if (c.failuresNameTheObject) {
      EXPECT_NE(errors(result)[0].find("x404"), std::string::npos) << errors(result)[0];
    }
    EXPECT_EQ(result["new_state"], state);
  }
}

// The sandbox must be told how a type treats an object that disappears, since a refresh reports it
// for some types and forgets it for others.
TEST_P(ResourceContract, LivesAWholeLifeAgainstTheSandbox) {
  SandboxSession sandbox;
  sandbox.liveThrough(c.type, c.sandboxConfig, c.sandboxChanged, c.sandboxChangedAttribute, c.unreadAttributes,
                      c.readKeepsVanished ? SandboxSession::Vanished::Reported : SandboxSession::Vanished::Forgotten);
}

// The service answers an object in its trash with "deleted" and "inTrash" set, and its live
// search leaves it out: either way it is gone for the plan, and the warning says why.
TEST_P(TrashContract, ReadForgetsAnObjectInTheTrashAndSaysWhy) {
  const json trashed = with(c.stored, {{"deleted", true}, {"inTrash", true}});
  // The first read gets the object with its flags set. For a type that searches, a second read
  // gets an empty live page and then finds the object in the trash search, which is why both pages
  // are queued here.
  this->readFinds(trashed);
  if (this->readSearches()) {
    this->session.service.enqueue("POST", this->readPath(), page(json::array()));
    this->session.service.enqueue("POST", c.trashSearchPath, page(json::array({trashed})));
  }
  const int reads = this->readSearches() ? 2 : 1;
  for (int read = 0; read < reads; ++read) {
    SCOPED_TRACE(read == 0 ? "answered with its flags" : "left out of the live search");
    json gone = this->session.read(c.type, c.state);
    EXPECT_EQ(errors(gone), std::vector<std::string>{});
    EXPECT_EQ(warnings(gone), std::vector<std::string>{"it is in the service's trash"});
    EXPECT_TRUE(gone["new_state"].is_null());
  }
  // The last request must be the trash search, which shows that the second round found its reason
  // there and not in the live search.
  if (this->readSearches()) {
    EXPECT_EQ(this->session.requests().back().path, c.trashSearchPath);
  }

  // Neither is an import.
  this->readFinds(trashed);
  // An import has no state to forget, so besides the warning it must fail with an error naming the
  // identifier.
  json imported = this->session.importState(c.type, c.id);
  EXPECT_EQ(warnings(imported), std::vector<std::string>{"it is in the service's trash"});
  ASSERT_EQ(errors(imported).size(), 1u);
  EXPECT_NE(errors(imported)[0].find(*c.id), std::string::npos) << errors(imported)[0];
}

// A type named by its configuration may find the name held by the object it replaces, in
// the trash: that one goes for good, and the create is sent again. A live one is never
// touched, and neither is anything when the service names its objects itself.
TEST_P(TrashContract, CreateRemovesTheObjectInTheTrashThatHoldsItsName) {
  const json trashed = with(c.stored, {{"deleted", true}, {"inTrash", true}});
  // The assertion returns from the lambda alone, so after a failure here the test carries on with
  // its next statement.
  auto refusedAsIs = [&](const json& refused) {
    ASSERT_EQ(errors(refused).size(), 1u);
    EXPECT_TRUE(errors(refused)[0].starts_with(std::string(c.createFailure) + "server returned 409 Conflict"))
        << errors(refused)[0];
  };
  // When the service assigns identifiers, a conflict cannot be traced to an object by name. The
  // 409 is passed on after that single POST, with no lookup and no delete.
  if (!c.idFromConfiguration) {
    this->session.service.enqueue("POST", c.path, failure(409, "Conflict"));
    refusedAsIs(this->session.create(c.type, c.config));
    EXPECT_EQ(this->session.requests().size(), 1u);
    return;
  }
  // The expected sequence is POST refused, GET showing the object in the trash, DELETE, then the
  // POST again. The DELETE has to come between the two POSTs, or the name would still be taken.
  this->session.service.enqueue("POST", c.path, failure(409, "Conflict"));
  this->session.service.enqueue("GET", this->objectPath(), ok(trashed));
  this->session.service.enqueue("DELETE", this->objectPath(), ok(trashed));
  this->session.service.enqueue("POST", c.path, ok(c.stored));
  if (c.readsBack) this->readFinds(c.stored);

  json created = this->session.create(c.type, c.config);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  EXPECT_EQ(created["new_state"], *c.createdState);
  auto sent = this->session.requests();
  // A minimum, since a type that reads back adds a fifth request; only the first four are
  // examined.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[1].method + " " + sent[1].path, "GET " + this->objectPath());
  EXPECT_EQ(sent[2].method + " " + sent[2].path + "?" + sent[2].query,
            "DELETE " + this->objectPath() + "?skipTrash=true");
  EXPECT_EQ(sent[3].method + " " + sent[3].path, "POST " + *c.path);
  // The second create must repeat the first body exactly, so nothing of the configuration is lost
  // on the retry.
  EXPECT_EQ(sent[3].body, sent[0].body);

  const std::size_t before = sent.size();
  this->session.service.enqueue("POST", c.path, failure(409, "Conflict"));
  this->session.service.enqueue("GET", this->objectPath(), ok(c.stored));
  // Now the GET answers with the object lacking the trash flags. The two requests counted below
  // are the POST and that GET; a third would mean a delete or a retry.
  refusedAsIs(this->session.create(c.type, c.config));
  EXPECT_EQ(this->session.requests(before).size(), 2u) << "the live one is left alone";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The arguments a type's singular data source looks an object up by: the optional ones.
std::vector<std::string> lookupArguments(const json& dataSource) {
  std::vector<std::string> arguments;
  for (const auto& [name, attribute] : dataSource["attributes"].items()) {
    if (attribute["optional"] == true) arguments.push_back(name);
  }
  return arguments;
}

// A type's lookups as GetSchema declares them; null for a type read through another's.
json dataSourceOf(ProviderSession& s, const std::string& type) {
  json schema = s.call("GetSchema", json::object());
  auto found = schema["data_sources"].find(type);
  return found == schema["data_sources"].end() ? json() : *found;
}

// The singular data source reports the resource's schema, every attribute computed, and
// reads by name with one exact search and then the resource's own read, whose requests and
// state are the import's.
TEST_P(ResourceContract, DataSourceFindsByNameWithOneSearchThenReadsAsImportDoes) {
  json dataSource = dataSourceOf(this->session, c.type);
  if (dataSource.is_null()) GTEST_SKIP() << *c.type << " objects are looked up through another type's data source";
  json resource = this->session.call("GetSchema", json::object())["resources"][*c.type];
  for (const char* part : {"attributes", "blocks"}) {
    for (const auto& [name, declared] : resource[part].items()) {
      SCOPED_TRACE(name);
      // Checked before the lookup by name below, because indexing a JSON object with a missing key
      // would insert a null and hide what is absent.
      ASSERT_TRUE(dataSource[part].contains(name));
      const json& reported = dataSource[part][name];
      if (std::string_view(part) == "attributes") {
        EXPECT_EQ(reported["type"], declared["type"]);
        EXPECT_EQ(reported["sensitive"], declared["sensitive"]);
        EXPECT_TRUE(reported["computed"]);
        EXPECT_FALSE(reported["required"]);
      } else {
        EXPECT_EQ(reported["nesting"], declared["nesting"]);
        EXPECT_FALSE(reported["required"]);
      }
    }
  }

  // The import serves as the yardstick: its state and its list of requests are kept and compared
  // with those of the data source.
  this->readFinds(c.stored);
  json imported = this->session.importState(c.type, c.id);
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  auto importRequests = this->session.requests();

  std::vector<std::string> arguments = lookupArguments(dataSource);
  bool byName = std::ranges::find(arguments, "name") != arguments.end();
  // Picks the argument that isn't "name", whichever end of the list it is on: ["id", "name"] gives
  // "id". With a single argument such as "email", front is taken and byName is false.
  std::string idArgument = arguments.front() == "name" ? arguments.back() : arguments.front();
  std::size_t before = importRequests.size();
  // Puts the last part of the type's path after the search prefix, so /api/v2/derivedmetric is
  // searched at /api/v2/search/derivedmetric.
  std::string searchPath = "/api/v2/search/" + c.path.value.substr(c.path.value.rfind('/') + 1);
  json config;
  if (byName) {
    this->session.service.enqueue("POST", searchPath, page(json::array({c.stored})));
    config = {{"name", imported["state"]["name"]}};
  } else {
    config = {{idArgument, *c.id}};
  }
  this->readFinds(c.stored);
  json read = this->session.readDataSource(c.type, config);
  ASSERT_EQ(errors(read), std::vector<std::string>{});
  EXPECT_EQ(read["state"], imported["state"]);

  auto sent = this->session.requests(before);
  // A lookup by name costs exactly one request more than the import; a lookup by identifier costs
  // none.
  ASSERT_EQ(sent.size(), importRequests.size() + (byName ? 1 : 0));
  if (byName) {
    EXPECT_EQ(sent[0].path, searchPath);
    json query = json::parse(sent[0].body)["query"];
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0]["value"], imported["state"]["name"]);
    EXPECT_EQ(query[0]["matchingMethod"], "EXACT");
    // With the search removed, the remaining requests line up with the import's one by one for the
    // loop below.
    sent.erase(sent.begin());
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].method + " " + sent[i].target, importRequests[i].method + " " + importRequests[i].target);
  }
}

// Against the sandbox: the object a resource made is found by each argument and listed by
// the plural data source, which a filter that matches nothing leaves empty.
TEST_P(ResourceContract, DataSourcesLookUpWhatTheResourceMadeInTheSandbox) {
  SandboxSession sandbox;
  ProviderSession& s = sandbox.plugin();
  json dataSource = dataSourceOf(s, c.type);
  if (dataSource.is_null()) GTEST_SKIP() << *c.type << " objects are looked up through another type's data source";
  json created = s.create(c.type, c.sandboxConfig);
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  std::string id = created["new_state"]["id"];
  // The data sources are compared with an import rather than with the created state, because a
  // create may hold configured values that are never read back.
  json imported = s.importState(c.type, id);
  ASSERT_EQ(errors(imported), std::vector<std::string>{});

  for (const std::string& argument : lookupArguments(dataSource)) {
    SCOPED_TRACE(argument);
    json read = s.readDataSource(c.type, {{argument, imported["state"][argument]}});
    ASSERT_EQ(errors(read), std::vector<std::string>{});
    EXPECT_EQ(read["state"], imported["state"]);
  }

  std::string plural = *c.type + "s";
  json everything = s.readDataSource(plural, json::object());
  ASSERT_EQ(errors(everything), std::vector<std::string>{});
  // Without a filter, other objects may be listed too, so the identifier only has to be among
  // them.
  EXPECT_NE(std::ranges::find(everything["state"]["ids"], json(id)), everything["state"]["ids"].end());
  // The list is filtered on the name, or where there is none on the identifier argument.
  std::string named = imported["state"].contains("name") ? imported["state"]["name"] : imported["state"]["email"];
  std::string exactly = "^";
  for (char letter : named) {
    if (std::string_view("\\^$.|?*+()[]{}").find(letter) != std::string_view::npos) exactly += '\\';
    exactly += letter;
  }
  json listed = s.readDataSource(plural, {{"name_regex", exactly + "$"}});
  ASSERT_EQ(errors(listed), std::vector<std::string>{});
  EXPECT_EQ(listed["state"]["ids"], json::array({id}));
  json none = s.readDataSource(plural, {{"name_regex", "^no such object$"}});
  ASSERT_EQ(errors(none), std::vector<std::string>{});
  EXPECT_EQ(none["state"]["ids"], json::array());
}

}  // namespace
}  // namespace e2e
