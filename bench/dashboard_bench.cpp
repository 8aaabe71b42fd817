// A large dashboard, 50 sections of 10 rows of 5 charts of 3 sources (2,500 charts), through
// each step the plug-in takes with it: building the record from the planned configuration,
// encoding it as the request body, decoding the service's answer, and a whole plan of it
// through the built plug-in over the protocol, against a state read from a service that
// answers from memory. The protocol's wire form is also timed in process: the configuration
// read and decoded into values, and the planned state written as text. Bytes per second
// count the JSON that each step reads or writes.
// Each call through the plug-in reports the plug-in's peak resident memory during it
// (peak_rss_MB), one decoded state its heap bytes (state_MB), and the floors show what
// reading and writing its texts once costs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "client/dashboard.hpp"
#include "host/plugin_client.hpp"
#include "json/json.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"
#include "plugin/lifecycle.hpp"
#include "plugin/plan.hpp"
#include "plugin/wire.hpp"
#include "plugin/wire_json.hpp"
#include "provider/provider.hpp"
#include "provider/resource_dashboard.hpp"
#include "provider/resources.hpp"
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
    config["parameter_details"] = Json::array();
    for (const char* name : {"env", "region"}) {
      config["parameter_details"].push_back({{"name", name},
                                             {"label", name},
                                             {"default_value", "a"},
                                             {"hide_from_view", false},
                                             {"parameter_type", "SIMPLE"},
                                             {"values_to_readable_strings", {{"a", "A"}, {"b", "B"}}}});
    }
    plugin::Value configured = plugin::decodeConfig(schema, test_support::WireJson(config)).value;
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
  plugin::Value::Entries entries = f.planned.asMap().entries();
  // What a create leaves unknown, a read has filled in.
  entries.insert_or_assign("id", plugin::Value("everything"));
  entries.insert_or_assign("can_modify", plugin::Value::set({}));
  plugin::Value prior = plugin::Value::map(std::move(entries));
  plugin::Value configured = plugin::decodeConfig(f.schema, test_support::WireJson(f.config)).value;
  for (auto _ : state) {
    plugin::Plan plan = plugin::planResourceChange(f.definition, prior, configured);
    if (plan.planned != prior) return state.SkipWithError("the plan of the same configuration changes something");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.config.dump().size()));
}
BENCHMARK(PlanInProcess)->Unit(benchmark::kMillisecond);

// What the service answers goes back into the state: the decoded dashboard stored through
// the handle, and the state made over the plan.
void ReadBack(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    plugin::ResourceHandle d(f.schema, f.planned, f.planned);
    if (!provider::storeDashboard(d, f.dashboard)) return state.SkipWithError("the dashboard does not store");
    benchmark::DoNotOptimize(d.stateOver(f.planned));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond);

// The apply of an update to the state it already has, in process: the callbacks through the
// handle, the request and the read of the answer from a service that answers from memory,
// without the protocol's JSON on either side.
void ApplyInProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  test_support::FakeService service;
  service.setDefaultAnswer({.body = R"({"response":)" + f.body + "}"});
  ::setenv("SSL_CERT_FILE", service.certificateFile().c_str(), 1);
  plugin::ProviderDefinition provider = provider::Provider();
  auto configured = plugin::configureProvider(provider, plugin::Value::map({{"address", service.address()},
                                                                            {"token", "bench-token"}}));
  if (!configured.meta) return state.SkipWithError("the provider does not configure");
  const plugin::Meta& meta = *configured.meta;
  // Prior and planned state each of its own, as the host's request gives them.
  plugin::StateResult prior = plugin::readResource(f.definition, meta, plugin::Value::map({{"id", "everything"}}));
  plugin::StateResult planned = plugin::readResource(f.definition, meta, plugin::Value::map({{"id", "everything"}}));
  if (!prior.diagnostics.empty() || prior.state.isNull() || planned.state != prior.state)
    return state.SkipWithError("the dashboard does not read");
  for (auto _ : state) {
    plugin::StateResult applied = plugin::applyResourceChange(f.definition, meta, prior.state, planned.state);
    state.PauseTiming();
    bool same = applied.diagnostics.empty() && applied.state == prior.state;
    state.ResumeTiming();
    if (!same) return state.SkipWithError("the apply changes the state");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(ApplyInProcess)->Unit(benchmark::kMillisecond);

// The protocol's wire form in process: the configuration's text read into a document and
// decoded into values, and the planned state written back as text.
void WireDecodeConfig(benchmark::State& state) {
  const Fixture& f = fixture();
  std::string text = f.config.dump();
  for (auto _ : state) {
    auto document = json::readDocument(text);
    if (!document) return state.SkipWithError(document.error().message.c_str());
    auto decoded = plugin::decodeConfig(f.schema, document->root());
    if (!decoded.diagnostics.empty()) return state.SkipWithError("the configuration does not decode");
    benchmark::DoNotOptimize(decoded.value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(WireDecodeConfig)->Unit(benchmark::kMillisecond);

void WireWriteState(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = plugin::encodeState(f.schema, f.planned);
    bytes = encoded.text.size();
    benchmark::DoNotOptimize(encoded.text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WireWriteState)->Unit(benchmark::kMillisecond);

// What one state of the dashboard holds on the heap once decoded, beside the number of map
// entries (block attributes, nulls included) in it: the memory that each copy of a tree that
// is not shared costs the plug-in.
std::size_t mapEntries(const plugin::Value& value) {
  std::size_t count = value.asMap().size();
  for (const auto& [key, entry] : value.asMap()) count += mapEntries(entry);
  for (const auto& item : value.asList()) count += mapEntries(item);
  return count;
}

// A copy of a state that shares nothing with it, its block instances built over shared keys
// as the framework builds them.
plugin::Value copyOverSchemaKeys(plugin::SchemaKeys& keys, const plugin::Attribute* attribute,
                                 const plugin::Schema* schema, const plugin::Value& value) {
  if (value.is(plugin::Kind::String)) return plugin::Value(std::string(value.asString()));
  if (value.is(plugin::Kind::Map)) {
    plugin::Value::Items values;
    if (schema != nullptr) {
      for (const auto& [name, inner] : *schema) {
        values.push_back(copyOverSchemaKeys(keys, &inner, nullptr, value.get(name)));
      }
      return plugin::Value::map(keys.of(*schema), std::move(values));
    }
    for (const auto& element : value.asMap().values()) {
      values.push_back(copyOverSchemaKeys(keys, nullptr, nullptr, element));
    }
    return plugin::Value::map(value.asMap().keys(), std::move(values));
  }
  if (value.is(plugin::Kind::List) || value.is(plugin::Kind::Set)) {
    const plugin::Block* block = attribute != nullptr ? attribute->elementBlock() : nullptr;
    plugin::Value::Items items;
    for (const auto& item : value.asList()) {
      items.push_back(copyOverSchemaKeys(keys, nullptr, block != nullptr ? &block->attributes : nullptr, item));
    }
    return value.is(plugin::Kind::Set) ? plugin::Value::set(std::move(items)) : plugin::Value::list(std::move(items));
  }
  return value;
}

// `over_schema_keys`: 0 measures the state as the protocol's decoder builds it, 1 a copy of it
// built over shared keys.
void DecodedStateMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  auto document = json::readDocument(plugin::encodeState(f.schema, f.planned).text);
  if (!document) return state.SkipWithError(document.error().message.c_str());
  plugin::Value decoded = plugin::decodeState(f.schema, document->root()).value;
  plugin::Value held;
  double megabytes = 0;
  for (auto _ : state) {
    held = plugin::Value();
    std::size_t before = ::mallinfo2().uordblks;
    if (state.range(0) == 0) {
      held = plugin::decodeState(f.schema, document->root()).value;
    } else {
      plugin::SchemaKeys keys;
      held = copyOverSchemaKeys(keys, nullptr, &f.schema, decoded);
    }
    megabytes = static_cast<double>(::mallinfo2().uordblks - before) / 1e6;
  }
  if (held != decoded) return state.SkipWithError("the copy differs from the state");
  auto entries = static_cast<double>(mapEntries(held));
  state.counters["state_MB"] = megabytes;
  state.counters["entries"] = entries;
  state.counters["bytes_per_entry"] = megabytes * 1e6 / entries;
}
BENCHMARK(DecodedStateMemory)->ArgName("over_schema_keys")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plug-in as the host drives it: started against a service that answers every call
// with the dashboard, configured, and holding the state a read made.
struct PluginRun {
  test_support::FakeService service;
  std::unique_ptr<host::PluginClient> plugin;
  Json prior;
  std::string failure;

  PluginRun() {
    service.setDefaultAnswer({.body = R"({"response":)" + fixture().body + "}"});
    auto started = host::PluginClient::start(ORVANT_PROVIDER_BINARY,
                                             {.environment = {{"ORVANT_ADDRESS", service.address()},
                                                              {"ORVANT_TOKEN", "bench-token"},
                                                              {"SSL_CERT_FILE", service.certificateFile()}}});
    if (!started) {
      failure = started.error().message;
      return;
    }
    plugin = std::move(*started);
    if (auto configured = call("ConfigureProvider", {{"config", Json::object()}}); !configured) {
      failure = configured.error().message;
      return;
    }
    auto read = call("ReadResource", {{"type", "orvant_dashboard"}, {"state", {{"id", "everything"}}}});
    if (!read) {
      failure = read.error().message;
      return;
    }
    prior = (*read)["new_state"];
  }
  ~PluginRun() {
    if (plugin) plugin->shutdown(std::chrono::seconds(10));
  }

  base::Result<Json> call(std::string_view method, const Json& params) {
    return host::resultOf(method, plugin->send(method, params).get());
  }

  // The kernel's peak of the plug-in's resident memory starts again from what it holds now.
  void resetPeak() const { std::ofstream("/proc/" + std::to_string(plugin->pid()) + "/clear_refs") << "5"; }
  // User and system time the plug-in has used so far, in ms: on a busy machine its wall
  // time says little.
  double cpuMilliseconds() const {
    std::ifstream stat("/proc/" + std::to_string(plugin->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index == 14 || index == 15) ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // VmHWM, in MB.
  double peakMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(plugin->pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
  }
};

// One protocol call of the dashboard through the built plug-in, repeated; `check` says
// whether its result is the one expected. The plug-in's peak resident memory during the
// calls is reported beside the times.
template <class Check>
void throughThePlugin(benchmark::State& state, std::string_view method,
                      const std::function<Json(const Json& prior)>& paramsFrom, Check check) {
  PluginRun run;
  if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
  Json params = paramsFrom(run.prior);
  std::size_t bytes = params.dump().size();
  run.resetPeak();
  double cpuBefore = run.cpuMilliseconds();
  for (auto _ : state) {
    auto result = run.call(method, params);
    if (!result) return state.SkipWithError(result.error().message.c_str());
    // The bench's own check is no work of a host's.
    state.PauseTiming();
    bool expected = check(*result, run.prior);
    state.ResumeTiming();
    if (!expected) return state.SkipWithError("the call's result is not the one expected");
  }
  state.counters["peak_rss_MB"] = run.peakMegabytes();
  state.counters["plugin_cpu_ms"] = (run.cpuMilliseconds() - cpuBefore) / static_cast<double>(state.iterations());
  state.counters["params_MB"] = static_cast<double>(bytes) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The plan of the same configuration over the state a read made changes nothing.
void PlanThroughThePlugin(benchmark::State& state) {
  const Fixture& f = fixture();
  throughThePlugin(
      state, "PlanResourceChange",
      [&](const Json& prior) {
        return Json{{"type", "orvant_dashboard"},
                    {"prior_state", prior},
                    {"config", f.config},
                    {"config_unknown", Json::array()}};
      },
      [](const Json& result, const Json& prior) { return result["planned_state"] == prior; });
}
BENCHMARK(PlanThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// An update of the whole dashboard to the state it already has: the plug-in sends it and
// reads back the service's answer.
void ApplyThroughThePlugin(benchmark::State& state) {
  const Fixture& f = fixture();
  throughThePlugin(
      state, "ApplyResourceChange",
      [&](const Json& prior) {
        return Json{{"type", "orvant_dashboard"},
                    {"prior_state", prior},
                    {"planned_state", prior},
                    {"planned_unknown", Json::array()},
                    {"config", f.config}};
      },
      [](const Json& result, const Json& prior) {
        return result["diagnostics"].empty() && result["new_state"] == prior;
      });
}
BENCHMARK(ApplyThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

void DestroyThroughThePlugin(benchmark::State& state) {
  throughThePlugin(
      state, "ApplyResourceChange",
      [](const Json& prior) {
        return Json{{"type", "orvant_dashboard"},
                    {"prior_state", prior},
                    {"planned_state", nullptr},
                    {"planned_unknown", Json::array()},
                    {"config", nullptr}};
      },
      [](const Json& result, const Json&) { return result["diagnostics"].empty() && result["new_state"].is_null(); });
}
BENCHMARK(DestroyThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the calls above are held against: the texts of a call's configuration and
// states read and written once, by the project's own reader and writer and by the protocol's
// JSON library. `apply:0` is a plan's (the configuration and the prior state), `apply:1` an
// apply's (the configuration, the prior and the planned state).
const std::string& floorText(bool apply) {
  static const auto texts = [] {
    PluginRun run;
    const Json& config = fixture().config;
    return std::array<std::string, 2>{Json{{"type", "orvant_dashboard"},
                                           {"prior_state", run.prior},
                                           {"config", config},
                                           {"config_unknown", Json::array()}}
                                          .dump(),
                                      Json{{"type", "orvant_dashboard"},
                                           {"prior_state", run.prior},
                                           {"planned_state", run.prior},
                                           {"planned_unknown", Json::array()},
                                           {"config", config}}
                                          .dump()};
  }();
  return texts[apply ? 1 : 0];
}

void FloorProjectJson(benchmark::State& state) {
  const std::string& text = floorText(state.range(0) != 0);
  for (auto _ : state) {
    auto node = json::parse(text);
    if (!node) return state.SkipWithError(node.error().message.c_str());
    benchmark::DoNotOptimize(json::write(*node));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(FloorProjectJson)->ArgName("apply")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void FloorProtocolJson(benchmark::State& state) {
  const std::string& text = floorText(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text).dump());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(FloorProtocolJson)->ArgName("apply")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
