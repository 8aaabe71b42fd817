/*
 * Builds the contract for orvant_derived_metric and runs it through two suites. derivedMetric()
 * assembles the configuration, the service's answer and the expected state from a few JSON values,
 * and makes each changed variant with with(), so the two sides of an update differ in minutes
 * alone. Both suites call the builder separately and so hold their own copy.
 */
#include "contract.hpp"

namespace e2e {
namespace {

using namespace nlohmann::literals;

Contract derivedMetric() {
  const std::string readFailure = "unable to find Orvant Derived Metric m1. ";
  const std::string updateFailure = "unable to update Orvant Derived Metric m1, ";
  const json config = {{"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}};
  // The raw string needs its x delimiter: the query ends in ts(cpu)" and a plain raw string would
  // stop at that parenthesis and quote.
  const json stored = R"x({"id": "m1", "name": "cpu", "query": "ts(cpu)", "minutes": 5, "tags": {"customerTags": ["t"]},
                "additionalInformation": "info", "status": ["ACTIVE"], "createUserId": "someone"})x"_json;
  // Expected after reading the stored answer: customerTags is flattened into tags,
  // additionalInformation becomes additional_information, and status and createUserId have no
  // place in state.
  const json state = {
      {"id", "m1"},   {"name", "cpu"}, {"query", "ts(cpu)"}, {"minutes", 5}, {"additional_information", "info"},
      {"tags", {"t"}}};
  const json sandboxConfig = {{"name", "cpu-rate"},
                              {"query", "rate(ts(cpu))"},
                              {"minutes", 5},
                              {"tags", {"team", "web"}}};
  return {
      .type = "orvant_derived_metric",
      .path = "/api/v2/derivedmetric",
      .id = "m1",
      .readsBack = true,
      // Update and delete fetch the object by its identifier.
      .searchPath = nullptr,
      .deleteQuery = "skipTrash=true",
      .vanishedUpdateFailure = nullptr,  // the update forgets it
      .deleteOfVanishedSucceeds = true,
      .createFailure = "error creating Derived Metric cpu. ",
      .readFailure = readFailure,
      .updateFailure = updateFailure,
      .updateLookupFailure = updateFailure,
      .deleteFailure = "error trying to delete Orvant Derived Metric m1. ",
      .deleteLookupFailure = readFailure,
      .changedAttribute = "minutes",
      .changedMember = R"("minutes":10)",
      .config = config,
      .changed = with(config, {{"minutes", 10}}),
      // The metric as the service keeps it, bookkeeping included.
      .stored = stored,
      .storedChanged = with(stored, {{"minutes", 10}}),
      .state = state,
      .createdState = state,
      .sandboxConfig = sandboxConfig,
      .sandboxChanged = with(sandboxConfig, {{"minutes", 10}}),
      .sandboxChangedAttribute = "minutes",
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(DerivedMetric, ResourceContract, testing::Values(derivedMetric()), contractName);
// The trash cases run too, so the stored answer must also make sense with the deleted and inTrash
// flags added to it.
INSTANTIATE_TEST_SUITE_P(DerivedMetric, TrashContract, testing::Values(derivedMetric()), contractName);

}  // namespace e2e
