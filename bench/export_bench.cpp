// orvant-query export of 1,000 objects against a sandbox that delays every answer by 20 ms,
// beside the paged searches alone that it makes: the export's own work (the plug-in's imports,
// the configuration written) should add little to the service's round trips. The objects are
// made once, without delay, and kept in a data file that every run's sandbox opens.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "host/child_process.hpp"
#include "sandbox/server.hpp"

namespace {

// Both benchmarks run against the same stored account. The first call of fill() creates the
// objects through an undelayed sandbox and stops it; every run then starts its own delayed sandbox
// on that data file, outside the timed loop. PagedSearches times the bare searches and Export
// times the whole program, so the gap between their times is what export adds. The two counts must
// sum to the 1,000 that Export expects in the program's output.
constexpr int kMetrics = 600;
constexpr int kGroups = 400;
constexpr auto kLatency = std::chrono::milliseconds(20);
constexpr const char* kToken = "bench-token";

// What export searches, in its order.
constexpr const char* kSearchTypes[] = {"alert", "notificant", "derivedmetric", "dashboard", "cloudintegration",
                                        "user",  "usergroup",  "role"};

class Folder {
 public:
  // mkdtemp replaces the X's in place, so the pattern holds the real name afterwards. On failure
  // path_ stays empty and the destructor removes nothing.
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvant-export-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Created on first use and kept until the process exits, so the objects outlive each single
// sandbox.
const Folder& folder() {
  static const Folder made;
  return made;
}

// Returns null and sets failure when the server does not start. On success it also points this
// process's SSL_CERT_FILE at the server's certificate, so call it before making a client.
std::unique_ptr<sandbox::Server> startSandbox(std::chrono::milliseconds latency, std::string& failure) {
  sandbox::Options options;
  options.token = kToken;
  options.dataDir = folder().path();
  options.dataFile = folder().path() / "objects.json";
  options.latency = latency;
  auto server = std::make_unique<sandbox::Server>(options);
  if (auto started = server->start(); !started) {
    failure = started.error().message;
    return nullptr;
  }
  ::setenv("SSL_CERT_FILE", server->certificatePath().c_str(), 1);
  return server;
}

// The account, made once for every benchmark.
const std::string& fill() {
  // The static initialiser runs once and its outcome is kept: an empty string means the account is
  // ready, and a failure makes every later run skip with the same message. With the 20 ms delay,
  // 1,000 creates one after another would take at least 20 s.
  static const std::string failure = [] {
    std::string failed;
    auto server = startSandbox(std::chrono::milliseconds(0), failed);
    if (!server) return failed;
    auto client = orvant::NewClient({.Address = server->address(), .Token = kToken});
    if (!client) return client.error().message;
    for (int i = 0; i < kMetrics; ++i) {
      orvant::DerivedMetric metric{.Name = "bench.metric." + std::to_string(i), .Query = "rate(ts(cpu))", .Minutes = 5};
      if (auto made = orvant::DerivedMetrics(*client).Create(metric); !made) return made.error().message;
    }
    for (int i = 0; i < kGroups; ++i) {
      orvant::UserGroup group;
      group.Name = "bench group " + std::to_string(i);
      if (auto made = orvant::UserGroups(*client).Create(group); !made) return made.error().message;
    }
    server->stop();
    return std::string();
  }();
  return failure;
}

void addRange(benchmark::internal::Benchmark* bench) {
  bench->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::ranges::min_element(v); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::ranges::max_element(v); });
}

void PagedSearches(benchmark::State& state) {
  if (!fill().empty()) return state.SkipWithError(fill().c_str());
  std::string failed;
  auto server = startSandbox(kLatency, failed);
  if (!server) return state.SkipWithError(failed.c_str());
  auto client = orvant::NewClient({.Address = server->address(), .Token = kToken});
  if (!client) return state.SkipWithError(client.error().message.c_str());
  std::size_t pages = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass over all types.
    pages = 0;
    for (const char* type : kSearchTypes) {
      orvant::SearchParams params;
      auto search = client->NewSearch(type, params);
      while (true) {
        auto page = search.Execute();
        if (!page) return state.SkipWithError(page.error().message.c_str());
        // Even a type with no objects costs one request, so a pass makes at least 8, or 160 ms of
        // added latency.
        ++pages;
        if (!page->Response.MoreItems) break;
        // The same search is executed again, so it is through params that the next page's offset
        // must reach it.
        params.Offset = page->NextOffset;
      }
    }
  }
  state.counters["pages"] = double(pages);
  server->stop();
}
// Wall time is what counts here, since most of a run is spent waiting for answers. Each of the 5
// repetitions calls the function anew, with a fresh sandbox.
BENCHMARK(PagedSearches)->Iterations(1)->Repetitions(5)->Apply(addRange)->UseRealTime()->Unit(benchmark::kMillisecond);

void Export(benchmark::State& state) {
  if (!fill().empty()) return state.SkipWithError(fill().c_str());
  std::string failed;
  auto server = startSandbox(kLatency, failed);
  if (!server) return state.SkipWithError(failed.c_str());
  std::vector<std::string> environment{"ORVANT_ADDRESS=" + server->address(), std::string("ORVANT_TOKEN=") + kToken,
                                       "SSL_CERT_FILE=" + server->certificatePath().string()};
  std::string out = (folder().path() / "adopted").string();
  for (auto _ : state) {
    auto done = host::runToExit(ORVANT_QUERY_BINARY, {"export", "-out", out}, environment, std::chrono::minutes(10));
    if (!done) return state.SkipWithError(done.error().message.c_str());
    if (done->status != 0) return state.SkipWithError(done->standardError.c_str());
    // The exact text is compared so that an export that missed objects is not timed as a good one.
    // Changing kMetrics or kGroups means changing this line too.
    if (done->standardOutput != "exported 1,000 objects of 2 types; 1 skipped, see skipped.txt\n") {
      return state.SkipWithError(done->standardOutput.c_str());
    }
  }
  server->stop();
}
BENCHMARK(Export)->Iterations(1)->Repetitions(5)->Apply(addRange)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
