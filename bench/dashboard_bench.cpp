// A large dashboard, 50 sections of 10 rows of 5 charts of 3 sources (2,500 charts), through
// each step the plug-in takes with it: building the record from the planned configuration,
// encoding it as the request body, decoding the service's answer, and a whole plan of it
// through the built plug-in over the protocol, against a state read from a service that
// answers from memory. Bytes per second count the JSON that each step reads or writes.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "client/dashboard.hpp"
#include "host/plugin_client.hpp"
#include "json/json.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/plan.hpp"
#include "plugin/wire.hpp"
#include "provider/resource_dashboard.hpp"
#include "support/fake_service.hpp"

namespace {

using Json = nlohmann::json;

constexpr int kSections = 50;
constexpr int kRows = 10;
constexpr int kCharts = 5;
constexpr int kSources = 3;

// Builds one chart under the schema's attribute names. The position makes each chart different:
// chart 3 of row 2 in section 1 is "1.2.3", and its first source queries metric.1.2.3.0.
Json chartConfig(int section, int row, int chart) {
  std::string at = std::to_string(section) + "." + std::to_string(row) + "." + std::to_string(chart);
  Json sources = Json::array();
  for (int source = 0; source < kSources; ++source) {
    sources.push_back({{"name", "source " + std::to_string(source)},
                       {"query", "rate(ts(metric." + at + "." + std::to_string(source) + ", env=${env}))"},
                       {"scatter_plot_source", "Y"}});
  }
  return {{"name", "chart " + at},
          {"description", "what chart " + at + " shows"},
          {"units", "req/s"},
          {"summarization", "MEAN"},
          {"source", std::move(sources)},
          {"chart_setting",
           {{{"type", "line"},
             {"max", 0.1},
             {"min", 0},
             {"line_type", "linear"},
             {"fixed_legend_enabled", true},
             {"fixed_legend_display_stats", {"CURRENT", "MAX"}},
             {"sparkline_value_color_map_values_v2", {0.5, 2.5}}}}}};
}

// Builds the nested blocks from the inside out and moves each finished list into its parent, so
// the large subtrees are not copied at each level. The parameters are missing here; Fixture adds
// them.
Json dashboardConfig() {
  Json sections = Json::array();
  for (int section = 0; section < kSections; ++section) {
    Json rows = Json::array();
    for (int row = 0; row < kRows; ++row) {
      Json charts = Json::array();
      for (int chart = 0; chart < kCharts; ++chart) charts.push_back(chartConfig(section, row, chart));
      rows.push_back({{"chart", std::move(charts)}});
    }
    sections.push_back({{"name", "section " + std::to_string(section)}, {"row", std::move(rows)}});
  }
  return {{"name", "Everything"},
          {"description", "every chart there is"},
          {"url", "everything"},
          {"tags", {"bench", "large"}},
          {"section", std::move(sections)}};
}

plugin::ResourceDefinition withId(plugin::ResourceDefinition definition) {
  definition.schema = plugin::withIdAttribute(std::move(definition.schema));
  return definition;
}

// Holds the same dashboard in each form the benchmarks start from: configuration, planned value,
// record and encoded body. Each form is made from the one before it, so a change to the
// configuration reaches all of them.
struct Fixture {
  // With `id`, as the framework serves it.
  plugin::ResourceDefinition definition = withId(provider::resourceDashboard());
  // Refers to this object's own definition, so definition must be declared first, and a copy of a
  // Fixture would still refer to the original's schema. fixture() therefore hands out one static
  // object by reference.
  const plugin::Schema& schema = definition.schema;
  Json config = dashboardConfig();
  plugin::Value planned;
  orvant::Dashboard dashboard;
  std::string body;

  Fixture() {
    // Two parameters, one of which, env, is the variable that the sources' queries use as ${env}.
    config["parameter_details"] = Json::array();
    for (const char* name : {"env", "region"}) {
      config["parameter_details"].push_back({{"name", name},
                                             {"label", name},
                                             {"default_value", "a"},
                                             {"hide_from_view", false},
                                             {"parameter_type", "SIMPLE"},
                                             {"values_to_readable_strings", {{"a", "A"}, {"b", "B"}}}});
    }
    plugin::Value configured = plugin::decodeConfig(schema, config).value;
    // The empty prior value makes this the plan of a create. The handle below gets the same empty
    // prior beside the planned value.
    planned = plugin::planResourceChange(definition, plugin::Value(), configured).planned;
    plugin::ResourceHandle d(schema, plugin::Value(), planned);
    dashboard = *provider::buildDashboard(d);
    body = *json::encode(dashboard);
  }
};

// Built on the first call. The benchmarks call it before their loops, so the work of the
// constructor is never in a measured time.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void Build(benchmark::State& state) {
  const Fixture& f = fixture();
  plugin::ResourceHandle d(f.schema, plugin::Value(), f.planned);
  for (auto _ : state) benchmark::DoNotOptimize(provider::buildDashboard(d));
  // Building writes no JSON itself. The size of the body that the record encodes to is used
  // instead, so that this rate can be set beside those of Encode and Decode.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
  // 50 * 10 * 5 = 2500, a plain counter that is not divided by time or iterations.
  state.counters["charts"] = kSections * kRows * kCharts;
}
BENCHMARK(Build)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(json::encode(f.dashboard));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // A new record each time, so nothing is left over from the decode before. Its construction and
    // destruction are timed along with the decoding.
    orvant::Dashboard decoded;
    if (!json::decode(f.body, decoded)) return state.SkipWithError("the body does not decode");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

// The framework's planning alone, in process, over a state equal to the plan of a create:
// what the plug-in's plan costs before the protocol's JSON on either side.
void PlanInProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  // A copy, because the planned value belongs to the fixture that the other benchmarks share.
  plugin::Value::Entries entries = f.planned.asMap();
  // What a create leaves unknown, a read has filled in.
  entries.insert_or_assign("id", plugin::Value("everything"));
  entries.insert_or_assign("can_modify", plugin::Value::set({}));
  plugin::Value prior = plugin::Value::map(std::move(entries));
  // Decoded before the loop, so the measured time is the planning and the comparison that follows
  // it.
  plugin::Value configured = plugin::decodeConfig(f.schema, f.config).value;
  for (auto _ : state) {
    plugin::Plan plan = plugin::planResourceChange(f.definition, prior, configured);
    // Guards the measurement: a plan with changes would be a different amount of work from the one
    // meant here. The comparison walks both values and is part of the measured time.
    if (plan.planned != prior) return state.SkipWithError("the plan of the same configuration changes something");
  }
  // Counts the configuration's JSON, not the request body that Build, Encode and Decode count, so
  // this rate does not compare directly with theirs.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.config.dump().size()));
}
BENCHMARK(PlanInProcess)->Unit(benchmark::kMillisecond);

// PlanResourceChange of the unchanged configuration over the state a read made, through the
// built plug-in; the plan must change nothing.
void PlanThroughThePlugin(benchmark::State& state) {
  const Fixture& f = fixture();
  // Declared before the plug-in, so it is destroyed after it, on the early returns too, and the
  // process never outlives the service it talks to.
  test_support::FakeService service;
  // The encoded dashboard is put into the answer's "response" member as text, without parsing it
  // again.
  service.setDefaultAnswer({.body = R"({"response":)" + f.body + "}"});
  auto plugin = host::PluginClient::start(ORVANT_PROVIDER_BINARY,
                                          {.environment = {{"ORVANT_ADDRESS", service.address()},
                                                           {"ORVANT_TOKEN", "bench-token"},
                                                           {"SSL_CERT_FILE", service.certificateFile()}}});
  if (!plugin) return state.SkipWithError(plugin.error().message.c_str());
  // Sends one request and waits for its answer, so no two requests overlap and an iteration
  // measures a full round trip.
  auto call = [&](std::string_view method, const Json& params) {
    return host::resultOf(method, (*plugin)->send(method, params).get());
  };
  // The configuration is empty: the address and the token reach the plug-in through the
  // environment given above. This call comes before the read, which needs a configured provider.
  if (auto configured = call("ConfigureProvider", {{"config", Json::object()}}); !configured) {
    return state.SkipWithError(configured.error().message.c_str());
  }
  // The state given holds nothing but the id; the rest of new_state comes from the service's
  // answer. It serves below both as the prior state and as the plan that is expected back.
  auto read = call("ReadResource", {{"type", "orvant_dashboard"}, {"state", {{"id", "everything"}}}});
  if (!read) return state.SkipWithError(read.error().message.c_str());
  Json prior = (*read)["new_state"];

  Json params = {
      {"type", "orvant_dashboard"}, {"prior_state", prior}, {"config", f.config}, {"config_unknown", Json::array()}};
  // The size of the request's parameters alone; the answer is not counted. It is taken before the
  // loop, so this dump is not timed.
  std::size_t bytes = params.dump().size();
  for (auto _ : state) {
    auto planned = call("PlanResourceChange", params);
    if (!planned) return state.SkipWithError(planned.error().message.c_str());
    if ((*planned)["planned_state"] != prior) {
      return state.SkipWithError("the plan of the same configuration changes something");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  (*plugin)->shutdown(std::chrono::seconds(10));
}
// Real time, because much of the work happens in the plug-in's process, whose processor time is
// not counted in this one's.
BENCHMARK(PlanThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
