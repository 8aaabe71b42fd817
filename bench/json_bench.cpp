// The JSON reader on a large search page: parse (text to tree) and decode (text to records)
// through the project's reader and through the previous one, built on nlohmann's SAX
// interface, and, when node is installed, node's own JSON.parse and JSON.stringify on the
// same text. Then the dashboard normaliser of orvant_dashboard_json on a large exported
// dashboard, against node's JSON.stringify(JSON.parse(text)) of the same text. A summary at
// the end gives each in MB/s of CPU time, on both sides, and its speed relative to node's.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/dashboard.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "provider/resource_dashboard_json.hpp"

namespace {

// A search page of the size a large account answers with: ten thousand records of a
// dozen fields each.
struct Item {
  std::optional<std::string> ID;
  std::string Name;
  std::string Query;
  std::int64_t Minutes = 0;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::vector<std::string>> Status;
  bool InTrash = false;
  std::int64_t LastFailedTime = 0;
  std::string AdditionalInformation;
  std::int64_t CreatedEpochMillis = 0;
  std::int64_t UpdatedEpochMillis = 0;
  float Threshold = 0;
};

// Ties the JSON names to the members, for writing the page and for reading it back. It is chosen
// by the Tag<Item> argument, so it must stay an overload named jsonFields. A member missing from
// this list would be neither written nor read.
constexpr auto jsonFields(json::Tag<Item>) {
  return json::fields(json::field("id", &Item::ID, json::OmitEmpty), json::field("name", &Item::Name, json::Always),
                      json::field("query", &Item::Query, json::Always),
                      json::field("minutes", &Item::Minutes, json::Always),
                      json::field("tags", &Item::Tags, json::Always),
                      json::field("status", &Item::Status, json::OmitEmpty),
                      json::field("inTrash", &Item::InTrash, json::OmitEmpty),
                      json::field("lastFailedTime", &Item::LastFailedTime, json::OmitEmpty),
                      json::field("additionalInformation", &Item::AdditionalInformation, json::OmitEmpty),
                      json::field("createdEpochMillis", &Item::CreatedEpochMillis, json::OmitEmpty),
                      json::field("updatedEpochMillis", &Item::UpdatedEpochMillis, json::OmitEmpty),
                      json::field("threshold", &Item::Threshold, json::Always));
}

struct Page {
  std::optional<std::vector<Item>> Items;
  bool MoreItems = false;
};

constexpr auto jsonFields(json::Tag<Page>) {
  return json::fields(json::field("items", &Page::Items, json::Always),
                      json::field("moreItems", &Page::MoreItems, json::Always));
}

// The content depends only on the index, so each run measures the same text. Record 13 has 5 + 13
// % 10 = 8 minutes and is not in the trash; record 14 is, as 14 % 7 is 0. The names, queries and
// notes hold quotes, angle brackets, a line break and characters outside ASCII, so the escape
// paths are measured too. Most thresholds are thirds, which have long decimal forms.
Page largePage() {
  Page page;
  page.Items.emplace();
  for (int i = 0; i < 10'000; ++i) {
    std::string n = std::to_string(i);
    page.Items->push_back(Item{
        .ID = "id-" + n,
        .Name = "metric <" + n + "> & co",
        .Query = "ts(\"cpu.load." + n + "\", env=\"prod\") > 0.5",
        .Minutes = 5 + i % 10,
        .Tags = std::vector<std::string>{"team-a", "tier/" + n},
        .Status = std::vector<std::string>{"ACTIVE"},
        .InTrash = i % 7 == 0,
        .LastFailedTime = 1'700'000'000'000 + i,
        .AdditionalInformation = "line one\nline two \xE2\x80\xA8 caf\xC3\xA9",
        .CreatedEpochMillis = 1'600'000'000'000 + i,
        .UpdatedEpochMillis = 1'650'000'000'000 + i,
        .Threshold = static_cast<float>(i) / 3.0f,
    });
  }
  page.MoreItems = true;
  return page;
}

// Encoded once and then shared, so both readers and node work on the same bytes and the encoding
// is in no reader's time.
const std::string& pageText() {
  static const std::string text = *json::encode(largePage());
  return text;
}

// The previous reader: nlohmann's SAX parser feeding the same document builder, with the
// same repair of ill-formed UTF-8 beforehand, and the tree built from the document.
class NlohmannEvents {
 public:
  using Binary = nlohmann::json::binary_t;

  bool null() { return builder.null(); }
  bool boolean(bool value) { return builder.boolean(value); }
  // Whole numbers come as values only; their decimal form is their text.
  bool number_integer(std::int64_t value) { return builder.number(std::to_string(value)); }
  bool number_unsigned(std::uint64_t value) { return builder.number(std::to_string(value)); }
  bool number_float(double, const std::string& text) { return builder.number(text); }
  bool string(std::string& value) { return builder.string(std::move(value)); }
  bool binary(Binary&) { return false; }
  bool start_object(std::size_t) { return builder.startObject(); }
  bool key(std::string& name) { return builder.key(std::move(name)); }
  bool end_object() { return builder.endObject(); }
  bool start_array(std::size_t) { return builder.startArray(); }
  bool end_array() { return builder.endArray(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

  // Public because parseWithNlohmann takes the finished document out of it after the parse.
  json::DocumentBuilder builder;
};

base::Result<json::Node> parseWithNlohmann(std::string_view text) {
  // Declared outside the if, because text may point into it until the parse has ended.
  std::string repaired;
  // nlohmann's parser rejects ill-formed UTF-8, so it is repaired first. Text that is already well
  // formed is only scanned, not copied.
  if (auto bad = json::utf8::firstInvalid(text); bad != std::string_view::npos) {
    repaired = json::utf8::repaired(text, bad);
    text = repaired;
  }
  NlohmannEvents events;
  // Turns exceptions into the error result, so that this function can stand in for json::parse
  // behind the same Reader type.
  try {
    if (!nlohmann::json::sax_parse(text, &events)) return base::fail("json: parse error");
  } catch (const std::exception& error) {
    return base::fail(std::string("json: ") + error.what());
  }
  return events.builder.take().root().toNode();
}

using Reader = base::Result<json::Node> (*)(std::string_view);

void encodeLargePage(benchmark::State& state) {
  Page page = largePage();
  // Known only once the page has been encoded. Each iteration writes the same page, so the last
  // size holds for all of them.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = json::encode(page);
    if (!text) state.SkipWithError(text.error().message.c_str());
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(encodeLargePage)->Unit(benchmark::kMillisecond);

// The loop is shared by both readers and only the function pointer differs, so their figures
// differ by the reader alone.
void parseLargePage(benchmark::State& state, Reader read) {
  const std::string& text = pageText();
  for (auto _ : state) {
    auto node = read(text);
    if (!node) state.SkipWithError(node.error().message.c_str());
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The second argument becomes part of the run's name, here "parseLargePage/rapidjson".
// printSummary puts that name together from its parts, so a renamed benchmark or case would
// silently vanish from the summary.
BENCHMARK_CAPTURE(parseLargePage, rapidjson, &json::parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseLargePage, nlohmann, &parseWithNlohmann)->Unit(benchmark::kMillisecond);

// Covers both steps, text to tree and tree to records. The difference from parseLargePage with the
// same reader is about the cost of filling the records.
void decodeLargePage(benchmark::State& state, Reader read) {
  const std::string& text = pageText();
  for (auto _ : state) {
    // A new page for each iteration, so no records from the decode before are reused.
    Page page;
    auto node = read(text);
    if (!node) state.SkipWithError(node.error().message.c_str());
    if (auto decoded = json::decodeNode(*node, page); !decoded) state.SkipWithError(decoded.error().message.c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(decodeLargePage, rapidjson, &json::parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeLargePage, nlohmann, &parseWithNlohmann)->Unit(benchmark::kMillisecond);

// The client's own path: the text read into a document and straight into the records, with
// no tree between.
void decodeLargePageAsTheClientDoes(benchmark::State& state) {
  const std::string& text = pageText();
  for (auto _ : state) {
    Page page;
    if (auto decoded = json::decode(text, page); !decoded) state.SkipWithError(decoded.error().message.c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeLargePageAsTheClientDoes)->Unit(benchmark::kMillisecond);

// Tens of megabytes in one answer: time per byte should stay what it is for the small page.
void parseManyPages(benchmark::State& state) {
  const std::string& one = pageText();
  // Joins copies of the page into one array, with a comma before each copy but the first: for 3
  // copies the text is [page,page,page].
  std::string text = "[";
  for (int i = 0; i < state.range(0); ++i) {
    if (i > 0) text += ',';
    text += one;
  }
  text += ']';
  for (auto _ : state) {
    auto node = json::parse(text);
    if (!node) state.SkipWithError(node.error().message.c_str());
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// With 1, 8 and 32 copies the time should grow with the size and the bytes per second stay level.
// A falling rate would point to a cost that grows faster than the text.
BENCHMARK(parseManyPages)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// A dashboard of at least 5 MB as the service's editor exports it: indented, with members
// the dashboard model does not know, the service's counters, and texts that need escapes.
nlohmann::ordered_json exportedChart(int n) {
  // The chart's running number over the whole dashboard. It goes into the name and the queries, so
  // the charts are not copies of each other.
  std::string k = std::to_string(n);
  // ordered_json keeps the members in the order they are added here, where the plain json type
  // would sort them by name.
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (int s = 0; s < 3; ++s) {
    std::string q = std::to_string(s);
    sources.push_back({{"name", "Source " + q},
                       {"query", "ts(\"cpu.load." + k + "\", env=\"prod\" and host=\"web-" + q + "\") > 0.5"},
                       {"scatterPlotSource", "Y"},
                       {"querybuilderEnabled", false},
                       {"sourceDescription", "load of web-" + q + " <" + k + ">"},
                       {"sourceColor", "#3366cc"},
                       {"secondaryAxis", s == 2},
                       {"querybuilderSerialization", "{\"_v\":1,\"metric\":\"cpu.load\"}"}});
  }
  return {{"name", "CPU load " + k + " & friends"},
          {"description", "How busy the web tier is.\nOne line per host."},
          {"base", 0},
          {"includeObsoleteMetrics", false},
          {"interpolatePoints", true},
          {"noDefaultEvents", false},
          {"summarization", "MEAN"},
          {"units", "%"},
          {"sources", sources},
          {"chartSettings",
           {{"type", "line"},
            {"lineType", "linear"},
            {"stackType", "zero"},
            {"max", 0.1},
            {"ymin", 0},
            {"ymax", 100.5},
            {"fixedLegendEnabled", true},
            {"fixedLegendPosition", "RIGHT"},
            {"fixedLegendDisplayStats", {"MIN", "MAX", "LAST"}},
            {"customTags", {"env", "host"}},
            {"sparklineValueColorMapValuesV2", {0.25, 0.5, 0.75}},
            {"windowing", "full"},
            {"chartDefaultColor", "#ffffff"}}},
          {"chartAttributes", {{"dashboardLinks", {{"*", {{"variables", {{"host", "web"}}}}}}}}}};
}

// The dashboard is built once, in two passes: a sample to learn how much room a section takes,
// then the full text. The benchmarks and the comparison with node all read this one string.
const std::string& dashboardText() {
  static const std::string text = [] {
    nlohmann::ordered_json dashboard = {{"name", "Web tier"},
                                        {"id", "web-tier-old"},
                                        {"url", "web-tier"},
                                        {"description", "Everything about the web tier."},
                                        {"creatorId", "someone@example.com"},
                                        {"updaterId", "someone@example.com"},
                                        {"createdEpochMillis", 1700000000000},
                                        {"updatedEpochMillis", 1700000500000},
                                        {"viewsLastDay", 12},
                                        {"viewsLastWeek", 80},
                                        {"viewsLastMonth", 300},
                                        {"numFavorites", 4},
                                        {"favorite", true},
                                        {"modifyAclAccess", true},
                                        {"orphan", false},
                                        {"tags", {{"customerTags", {"web", "prod"}}}},
                                        {"parameters", {{"env", "prod"}}},
                                        {"parameterDetails",
                                         {{"env",
                                           {{"label", "Environment"},
                                            {"defaultValue", "prod"},
                                            {"hideFromView", false},
                                            {"parameterType", "SIMPLE_LIST"},
                                            {"valuesToReadableStrings", {{"prod", "prod"}, {"dev", "dev"}}}}}}}};
    // Replaces the sections of the one dashboard object it captures, so the second call starts
    // afresh and does not add to the sample's sections.
    auto withSections = [&](int count) {
      nlohmann::ordered_json sections = nlohmann::ordered_json::array();
      for (int n = 0; n < count; ++n) {
        nlohmann::ordered_json charts = nlohmann::ordered_json::array();
        // Numbers the charts through all sections: section 2 gets charts 8 to 11.
        for (int c = 0; c < 4; ++c) charts.push_back(exportedChart(n * 4 + c));
        sections.push_back({{"name", "Section " + std::to_string(n)},
                            {"rows", {{{"name", "Row"}, {"heightFactor", 50}, {"charts", charts}}}}});
      }
      dashboard["sections"] = std::move(sections);
      // Indented by two spaces, so the readers also have whitespace to skip.
      return dashboard.dump(2);
    };
    // Sections of the same shape take the same room, so a hundred tell how many make 5 MB.
    constexpr int sample = 100;
    constexpr double target = 5e6;
    std::size_t sampleSize = withSections(sample).size();
    // Scales the sample up to the target. If 100 sections took 1,500,000 bytes, 5e6 * 100 /
    // 1,500,000 is 333.3; the cast cuts that to 333 and the + 1 makes it 334.
    return withSections(static_cast<int>(target * sample / static_cast<double>(sampleSize)) + 1);
  }();
  return text;
}

// The normaliser's steps one by one, to show what limits it: reading the text into a
// document, then the document into the dashboard record.
void readDashboard(benchmark::State& state, bool intoRecord) {
  const std::string& text = dashboardText();
  for (auto _ : state) {
    // json::decode starts from the text again, so the record figure includes the reading and is
    // not the second step alone. What the record costs shows in the difference between the two.
    if (intoRecord) {
      orvant::Dashboard dashboard;
      if (auto decoded = json::decode(text, dashboard); !decoded) state.SkipWithError(decoded.error().message.c_str());
      benchmark::DoNotOptimize(dashboard);
    } else {
      auto document = json::readDocument(text);
      if (!document) state.SkipWithError(document.error().message.c_str());
      benchmark::DoNotOptimize(document);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The case names "document" and "record" are looked up again in printDashboardSummary as
// "readDashboard/document" and "readDashboard/record".
BENCHMARK_CAPTURE(readDashboard, document, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readDashboard, record, true)->Unit(benchmark::kMillisecond);

void normalizeDashboard(benchmark::State& state) {
  const std::string& text = dashboardText();
  for (auto _ : state) {
    std::string normal = provider::NormalizeDashboardJson(text);
    // The normaliser returns a plain string with no error beside it, so an empty one is taken here
    // as the sign of failure.
    if (normal.empty()) state.SkipWithError("the dashboard did not normalise");
    benchmark::DoNotOptimize(normal);
  }
  // Counts the text that goes in, not the normal form that comes out, which makes the rate
  // comparable with those of readDashboard.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(normalizeDashboard)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's bytes per second for the summary: the median
// when the runs were repeated, else the one run's.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Prints first through the base class; the loop below only collects.
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Keeps single runs and medians, and drops failed runs and the other aggregates such as the
      // mean and the deviation.
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
      // The library adds this counter when a benchmark calls SetBytesProcessed. It is based on
      // processor time here, since none of these benchmarks asks for real time.
      if (auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end()) {
        // Single runs and their aggregates share this name, so they meet in one entry. A name seen
        // for the first time starts with fromMedian false.
        auto& kept = rates_[run.run_name.str()];
        // With three repetitions each single run overwrites the one before, and then the median
        // replaces the last of them. Once a median is kept, no single run can displace it.
        if (median || !kept.fromMedian) kept = {rate->second.value, median};
      }
    }
  }

  // Empty when a filter left the benchmark out or its runs failed; the callers then leave out the
  // line that needs it.
  std::optional<double> rate(const std::string& name) const {
    auto found = rates_.find(name);
    if (found == rates_.end()) return std::nullopt;
    return found->second.value;
  }

 private:
  struct Rate {
    double value = 0;
    bool fromMedian = false;
  };
  std::map<std::string, Rate> rates_;
};

// Looks through the folders of PATH for an executable of that name, so that node is not started
// where it is not installed. An unset PATH counts as one without folders, and empty entries are
// skipped.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Both stay empty when node could not be started or printed nothing usable, which is how the
// callers learn of a failure.
struct NodeRates {
  std::optional<double> parse;
  std::optional<double> parseAndStringify;
};

// Runs bench/json_node.js on the text written to a temporary file; it prints one line per
// step: the step's name and its bytes per second.
NodeRates measureNode(const std::string& text) {
  NodeRates rates;
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("json_bench_text." + std::to_string(::getpid()) + ".json");
  std::ofstream(file, std::ios::binary) << text;
  std::string command = "node '" ORVANT_BENCH_DIR "/json_node.js' '" + file.string() + "'";
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, out) != nullptr) {
      std::istringstream fields(line);
      std::string step;
      double rate = 0;
      if (!(fields >> step >> rate)) continue;
      if (step == "parse") rates.parse = rate;
      if (step == "parse+stringify") rates.parseAndStringify = rate;
    }
    ::pclose(out);
  }
  std::filesystem::remove(file);
  return rates;
}

// Bytes per second of CPU time of the normaliser on `text`, over at least a second and ten
// runs, as bench/json_node.js counts node's.
double normaliserRate(const std::string& text) {
  // The clock counts the processor time of the whole process, over all its threads, and stands
  // still while the process waits.
  auto cpuSeconds = [] {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  double start = cpuSeconds();
  double seconds = 0;
  int runs = 0;
  // Goes on until both limits are met. At 0.05 s a run it takes about 20 runs to fill the second;
  // at 0.3 s the tenth run ends it after 3 s, and 5 MB of text then gives 5e6 * 10 / 3, about 16.7
  // MB/s.
  do {
    benchmark::DoNotOptimize(provider::NormalizeDashboardJson(text));
    ++runs;
    seconds = cpuSeconds() - start;
  } while (seconds < 1 || runs < 10);
  return static_cast<double>(text.size()) * runs / seconds;
}

// The normaliser does more than node's round trip (the record's reading and writing, the
// escapes); the reading steps alone show where its time goes. The comparison with node runs
// the two in turn, pair by pair, so that a machine whose speed drifts skews no pair much.
void printDashboardSummary(const SummaryReporter& reporter, bool haveNode) {
  auto rate = reporter.rate("normalizeDashboard");
  if (!rate) return;
  const std::string& text = dashboardText();
  std::printf("\nDashboard normaliser on a %.1f MB exported dashboard (MB/s of CPU time)\n",
              static_cast<double>(text.size()) / 1e6);
  std::printf("  NormalizeDashboardJson               %8.1f MB/s\n", *rate / 1e6);
  for (const char* step : {"document", "record"}) {
    if (auto part = reporter.rate(std::string("readDashboard/") + step)) {
      std::printf("    of which reading into a %-8s   %8.1f MB/s alone\n", step, *part / 1e6);
    }
  }
  if (!haveNode) {
    std::printf("  node is not installed: no comparison with JSON.stringify(JSON.parse(text))\n");
    return;
  }
  constexpr int pairs = 5;
  std::vector<double> ratios;
  std::printf("  in turn with node's JSON.stringify(JSON.parse(text)), %d pairs:\n", pairs);
  for (int pair = 0; pair < pairs; ++pair) {
    double own = normaliserRate(text);
    NodeRates node = measureNode(text);
    if (!node.parseAndStringify) {
      std::printf("  node did not report its figures: no comparison\n");
      return;
    }
    ratios.push_back(own / *node.parseAndStringify);
    std::printf("    normaliser %7.1f MB/s   node %7.1f MB/s   ratio %.2fx\n", own / 1e6, *node.parseAndStringify / 1e6,
                ratios.back());
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("  ratio normaliser / node               %7.2fx median (%.2f to %.2f)\n", ratios[pairs / 2],
              ratios.front(), ratios.back());
}

void printSummary(const SummaryReporter& reporter) {
  NodeRates node;
  bool haveNode = onPath("node");
  if (haveNode) node = measureNode(pageText());
  std::printf("\nJSON reader on a %.1f MB search page (MB/s = 10^6 bytes per second of CPU time)\n",
              static_cast<double>(pageText().size()) / 1e6);
  if (!haveNode) {
    std::printf("node is not installed: no comparison with node's JSON.parse\n");
  } else if (!node.parse || !node.parseAndStringify) {
    std::printf("node did not report its figures: no comparison with node's JSON.parse\n");
  } else {
    std::printf("  node JSON.parse                      %8.1f MB/s\n", *node.parse / 1e6);
    std::printf("  node JSON.parse + JSON.stringify     %8.1f MB/s\n", *node.parseAndStringify / 1e6);
  }
  auto line = [&](const char* label, std::optional<double> rate) {
    if (!rate) return;
    std::printf("  %-36s %8.1f MB/s", label, *rate / 1e6);
    if (node.parse && node.parseAndStringify) {
      std::printf("   %.2fx node JSON.parse, %.2fx node JSON.parse + JSON.stringify", *rate / *node.parse,
                  *rate / *node.parseAndStringify);
    }
    std::printf("\n");
  };
  // First what the client does with an answer; then the steps through a tree, for
  // comparison with the reader it replaced.
  line("decode as the client does (no tree)", reporter.rate("decodeLargePageAsTheClientDoes"));
  line("parse to a tree, rapidjson", reporter.rate("parseLargePage/rapidjson"));
  line("parse to a tree, nlohmann", reporter.rate("parseLargePage/nlohmann"));
  line("decode through a tree, rapidjson", reporter.rate("decodeLargePage/rapidjson"));
  line("decode through a tree, nlohmann", reporter.rate("decodeLargePage/nlohmann"));
  printDashboardSummary(reporter, haveNode);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must outlive the run, because printSummary reads the rates it has collected once all the
  // benchmarks are done.
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
