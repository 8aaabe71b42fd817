#pragma once

// What every resource type owes its users, through the built plug-in (contract_test.cpp),
// and what one type's fixture says about it. A type joins with a file of its own that
// instantiates the suite with its Contract (and TrashContract, for a service with a trash):
//
//   INSTANTIATE_TEST_SUITE_P(DerivedMetric, ResourceContract, testing::Values(Contract{
//       .type = "orvant_derived_metric", .path = "/api/v2/derivedmetric", ...}), contractName);
//
// Members are named as they are declared below; a misspelt one does not compile, and so
// does a Required one left out.

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "provider_session.hpp"

namespace e2e {

// A member every fixture must give: it has no default, so leaving it out does not compile.
template <class T>
struct Required {
  Required(T given) : value(std::move(given)) {}  // NOLINT: written as the value itself
  template <class U>
  requires(!std::same_as<std::remove_cvref_t<U>, Required> && std::constructible_from<T, U&&>) Required(U&& given)
      : value(std::forward<U>(given)) {}  // NOLINT: "text" for a std::string
  operator const T&() const { return value; }
  const T& operator*() const { return value; }
  T value;
};

struct Contract {
  Required<std::string> type;
  Required<std::string> path;  // the collection; an object is at path + "/" + id
  Required<std::string> id;
  std::string idKey = "id";  // the member of the service's record that holds the identifier

  // How the object is found. Create reads it back after its answer, or keeps what was planned.
  Required<bool> readsBack;
  // Where the read finds the object: an exact search on its identifier, or (none) a fetch.
  const char* readSearchPath = nullptr;
  // Where update and delete look the object up: a search, or (none) a fetch.
  const char* searchPath = nullptr;
  // A vanished object fails the refresh and stays in state instead of being forgotten.
  bool readKeepsVanished = false;
  // Where a read that searches looks for an object the live search no longer finds, to say
  // whether it is in the service's trash.
  const char* trashSearchPath = nullptr;
  bool updateLooksUp = true;
  bool deleteLooksUp = true;
  // Delete reads the object again after deleting it.
  bool deleteReadsBack = false;
  // The configuration names the object, so an answer without an identifier leaves that name.
  bool idFromConfiguration = false;
  Required<std::string> deleteQuery;
  // What an update of a vanished object reports; none: the update forgets it.
  const char* vanishedUpdateFailure = nullptr;
  Required<bool> deleteOfVanishedSucceeds;

  // The messages, each followed by the service's cause unless said otherwise.
  // Failures carry the object's identifier in a message of the resource's own.
  bool failuresNameTheObject = true;
  Required<std::string> createFailure;
  // Left empty: createFailure followed by "the service's answer carries no id".
  std::string createWithoutIdFailure = {};
  Required<std::string> readFailure;
  Required<std::string> updateFailure;
  // A refused update's message carries the service's cause after the resource's words.
  bool updateFailureCarriesCause = true;
  Required<std::string> updateLookupFailure;
  Required<std::string> deleteFailure;
  Required<std::string> deleteLookupFailure;

  // The change the update makes: the attribute, and the member the request then carries.
  Required<std::string> changedAttribute;
  Required<std::string> changedMember;
  // The attributes never read back, so that an import leaves them null.
  std::set<std::string> unreadAttributes = {};

  Required<json> config;
  Required<json> changed;
  Required<json> stored;  // the object as the service keeps it, bookkeeping included
  Required<json> storedChanged;
  Required<json> state;
  Required<json> createdState;  // the state after create, which may keep planned values

  // The whole life against the sandbox.
  Required<json> sandboxConfig;
  Required<json> sandboxChanged;
  Required<std::string> sandboxChangedAttribute;

  std::string createdWithoutIdFailure() const {
    return createWithoutIdFailure.empty() ? *createFailure + "the service's answer carries no id"
                                          : createWithoutIdFailure;
  }
};

// A contract shows as its resource type.
inline void PrintTo(const Contract& contract, std::ostream* out) { *out << *contract.type; }

// Each instance is named by its resource type.
inline std::string contractName(const testing::TestParamInfo<Contract>& info) { return *info.param.type; }

class ResourceContract : public testing::TestWithParam<Contract> {
 protected:
  const Contract& c = GetParam();

  std::string objectPath() const { return *c.path + "/" + *c.id; }

  // Update and delete look the object up first, by fetching it or by searching for it.
  bool searches() const { return c.searchPath != nullptr; }

  void lookupFinds(const json& object) {
    if (searches()) {
      session.service.enqueue("POST", c.searchPath, ok({{"items", {object}}, {"moreItems", false}}));
    } else {
      session.service.enqueue("GET", objectPath(), ok(object));
    }
  }
  // How many searches of the trash follow a search that finds nothing.
  std::size_t trashSearches() const { return c.trashSearchPath != nullptr ? 1 : 0; }
  void trashFindsNothing() {
    if (c.trashSearchPath != nullptr) session.service.enqueue("POST", c.trashSearchPath, page(json::array()));
  }

  void lookupFindsNothing() {
    if (searches()) {
      session.service.enqueue("POST", c.searchPath, ok({{"items", json::array()}, {"moreItems", false}}));
      trashFindsNothing();
    } else {
      session.service.enqueue("GET", objectPath(), failure(404, "Not Found"));
    }
  }
  void lookupFails() {
    session.service.enqueue(searches() ? "POST" : "GET", searches() ? std::string(c.searchPath) : objectPath(),
                            failure(500, "Internal Server Error"));
  }

  // The read finds the object by a search or by a fetch.
  bool readSearches() const { return c.readSearchPath != nullptr; }
  std::string readPath() const { return readSearches() ? std::string(c.readSearchPath) : objectPath(); }
  std::string readMethod() const { return readSearches() ? "POST" : "GET"; }

  void readFinds(const json& object) {
    session.service.enqueue(readMethod(), readPath(),
                            readSearches() ? ok({{"items", {object}}, {"moreItems", false}}) : ok(object));
  }
  void readFindsNothing() {
    session.service.enqueue(readMethod(), readPath(),
                            readSearches() ? ok({{"items", json::array()}, {"moreItems", false}})
                                           : failure(404, "Not Found"));
    if (readSearches()) trashFindsNothing();
  }
  void readFails() { session.service.enqueue(readMethod(), readPath(), failure(500, "Internal Server Error")); }

  ProviderSession session;
};

// What a type whose service keeps a trash owes besides (contract_test.cpp): an object in
// the trash is gone for the plan, with the warning that says why. Its file instantiates
// this suite too, with the same Contract.
class TrashContract : public ResourceContract {};

}  // namespace e2e
