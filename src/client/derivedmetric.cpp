/*
 * Refuses a derived metric without name, query or minutes, with one text whichever of them is
 * missing.
 */
#include "client/derivedmetric.hpp"

namespace orvant::detail {

Status checkDerivedMetric(const DerivedMetric& metric) {
  if (metric.Name.empty() || metric.Query.empty() || metric.Minutes == 0) {
    return base::fail("name, query, and minutes must be specified to create a derived metric");
  }
  return {};
}

}  // namespace orvant::detail
