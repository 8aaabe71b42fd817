// The sandbox under the load a development host puts on it: derived metrics created and
// read back through the project's client, from one thread and from as many threads as a
// host's -parallelism opens connections, and creation into a store that already holds
// many objects. Each run starts a fresh sandbox. Besides, the reading of a request body
// whose object has many members, which grows with the body's length alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "client/client.hpp"
#include "client/derivedmetric.hpp"
#include "sandbox/json_text.hpp"
#include "sandbox/server.hpp"

namespace {

constexpr int kObjects = 1000;

// Where every run's sandbox keeps its certificate; removed when the benchmark ends.
class DataDir {
 public:
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvant-sandbox-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~DataDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& dataDir() {
  static const DataDir folder;
  return folder.path();
}

struct Sandbox {
  std::unique_ptr<sandbox::Server> server;
  std::optional<orvant::Client> client;

  bool start(benchmark::State& state) {
    sandbox::Options options;
    options.token = "bench-token";
    options.dataDir = dataDir();
    server = std::make_unique<sandbox::Server>(options);
    if (auto started = server->start(); !started) {
      state.SkipWithError(started.error().message.c_str());
      return false;
    }
    ::setenv("SSL_CERT_FILE", server->certificatePath().c_str(), 1);
    auto made = orvant::NewClient({.Address = server->address(), .Token = "bench-token"});
    if (!made) {
      state.SkipWithError(made.error().message.c_str());
      return false;
    }
    client = std::move(*made);
    return true;
  }
};

orvant::DerivedMetric metric(int i) {
  orvant::DerivedMetric m;
  m.Name = "bench.metric." + std::to_string(i);
  m.Query = "rate(ts(cpu.load))";
  m.Minutes = 5;
  return m;
}

// One object's round trips as a host makes them: the create, then the read that follows.
bool createAndRead(const orvant::Client& client, int i) {
  orvant::DerivedMetric created = metric(i);
  if (!orvant::DerivedMetrics(client).Create(created)) return false;
  orvant::DerivedMetric read;
  read.ID = created.ID;
  return bool(orvant::DerivedMetrics(client).Get(read));
}

// kObjects objects over range(0) threads that share one client, as the plug-in does.
void CreateAndRead(benchmark::State& state) {
  int threads = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Sandbox sandbox;
    if (!sandbox.start(state)) return;
    std::atomic<int> next = 0;
    std::atomic<int> failed = 0;
    state.ResumeTiming();
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int i = next++; i < kObjects; i = next++) {
          if (!createAndRead(*sandbox.client, i)) ++failed;
        }
      });
    }
    workers.clear();
    state.PauseTiming();
    if (failed > 0) state.SkipWithError("some requests failed");
    sandbox.server->stop();
    state.ResumeTiming();
  }
  state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(CreateAndRead)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 500 creations, one after the other, into a store that already holds range(0) objects.
void CreateIntoAFullStore(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Sandbox sandbox;
    if (!sandbox.start(state)) return;
    for (int i = 0; i < state.range(0); ++i) {
      orvant::DerivedMetric m = metric(i);
      if (!orvant::DerivedMetrics(*sandbox.client).Create(m)) return state.SkipWithError("cannot fill the store");
    }
    state.ResumeTiming();
    for (int i = 0; i < 500; ++i) {
      orvant::DerivedMetric m = metric(i);
      if (!orvant::DerivedMetrics(*sandbox.client).Create(m)) return state.SkipWithError("a creation failed");
    }
    state.PauseTiming();
    sandbox.server->stop();
    state.ResumeTiming();
  }
}
BENCHMARK(CreateIntoAFullStore)->Arg(0)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A search body of range(0) members in one object.
void ReadABodyOfManyMembers(benchmark::State& state) {
  std::string body = R"({"limit": 1)";
  for (int i = 0; i < state.range(0); ++i) body += ",\"member" + std::to_string(1'000'000 + i) + "\":\"value\"";
  body += "}";
  for (auto _ : state) {
    auto read = sandbox::parseJson(body);
    if (!read) return state.SkipWithError("the body was refused");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ReadABodyOfManyMembers)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
