// The dashboard normaliser of orvant_dashboard_json and the JSON reader behind it, on any
// text a configuration or the service may hold. Besides crashes: what the normaliser gives
// is always one JSON text that reads as a dashboard, and normalising it again changes
// nothing; a second round that differs aborts. The validator must not disagree with the
// reader about the text either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/dashboard.hpp"
#include "json/json.hpp"
#include "plugin/value.hpp"
#include "provider/resource_dashboard_json.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  orvant::Dashboard read;
  bool reads = json::decode(text, read).has_value();
  auto verdict = provider::ValidateDashboardJson(plugin::Value(text), "dashboard_json");
  require(verdict.warnings.empty());
  require(verdict.errors.size() == (reads ? 0u : 1u));

  std::string once = provider::NormalizeDashboardJson(text);
  orvant::Dashboard normal;
  require(json::decode(once, normal).has_value());
  require(provider::NormalizeDashboardJson(once) == once);
  return 0;
}
