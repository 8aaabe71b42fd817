#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"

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

void encodeLargePage(benchmark::State& state) {
  Page page = largePage();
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

void decodeLargePage(benchmark::State& state) {
  std::string text = *json::encode(largePage());
  for (auto _ : state) {
    Page page;
    if (auto decoded = json::decode(text, page); !decoded) state.SkipWithError(decoded.error().message.c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeLargePage)->Unit(benchmark::kMillisecond);

void parseLargePage(benchmark::State& state) {
  std::string text = *json::encode(largePage());
  for (auto _ : state) {
    auto node = json::parse(text);
    if (!node) state.SkipWithError(node.error().message.c_str());
    benchmark::DoNotOptimize(node);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(parseLargePage)->Unit(benchmark::kMillisecond);

// Tens of megabytes in one answer: time per byte should stay what it is for the small page.
void parseManyPages(benchmark::State& state) {
  std::string one = *json::encode(largePage());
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
BENCHMARK(parseManyPages)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
