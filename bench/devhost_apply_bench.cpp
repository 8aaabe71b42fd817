// Bulk apply and destroy through the development host and the plug-in: N derived metrics
// created, or destroyed, at parallelism P against a fresh orvant-sandbox, as it is and with
// 20 ms of latency added to every answer (a service across a network). Each time is shown
// beside its bound, the round trips per object divided by the parallelism, from the median
// round trip measured on the same sandbox just before the run, and beside the ratio of the
// two. Side by side and repeated:
//
//   devhost_apply_bench --benchmark_filter='objects:1000/parallelism:10/latency_ms:20' --benchmark_repetitions=5
//
//   build/release/bench/devhost_apply_bench [--limit=SECONDS] [--benchmark_filter=...]
//
// Every apply is ended after --limit seconds (default 300) and then reported as an error
// with the number of objects it had recorded.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/child_process.hpp"
#include "host/lines.hpp"
#include "host/plugin_client.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "devhost-apply-bench-token";
constexpr int kRoundTrips = 30;  // the median of these is the round trip
std::chrono::seconds applyLimit{300};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A fresh folder, removed with everything in it.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devhost-apply-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool made() const { return !path_.empty(); }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The orvant-sandbox program on a free port of 127.0.0.1, its store empty, its output drained
// so that its request log never blocks it.
class Sandbox {
 public:
  static base::Result<std::unique_ptr<Sandbox>> start(const std::string& dataDir, int latencyMs) {
    auto child = host::ChildProcess::spawn(ORVANT_SANDBOX_BINARY,
                                           {"--port", "0", "--data-dir", dataDir, "--latency-ms",
                                            std::to_string(latencyMs)},
                                           host::pluginEnvironment({{"ORVANT_SANDBOX_TOKEN", kToken}}, std::nullopt));
    if (!child) return std::unexpected(child.error());
    auto sandbox = std::unique_ptr<Sandbox>(new Sandbox(std::move(*child)));
    if (auto ready = sandbox->readAddress(); !ready) return std::unexpected(ready.error());
    return sandbox;
  }

  ~Sandbox() {
    child_->signal(SIGTERM);
    if (!child_->waitForExit(std::chrono::seconds(10))) child_->kill();
    stop_ = true;
    for (auto& drain : drains_) drain.join();
  }

  host::Environment environment() const {
    return {{"ORVANT_ADDRESS", address_}, {"ORVANT_TOKEN", kToken}, {"SSL_CERT_FILE", certificate_}};
  }

  // The median time of a GET of one derived metric on a kept connection, in seconds.
  base::Result<double> roundTrip() const {
    httplib::SSLClient client("127.0.0.1", port_);
    client.set_ca_cert_path(certificate_);
    client.set_keep_alive(true);
    httplib::Headers headers = {{"Authorization", std::string("Bearer ") + kToken}};
    auto created = client.Post("/api/v2/derivedmetric", headers,
                               R"json({"name":"bench.round-trip","query":"ts(bench)","minutes":5})json",
                               "application/json");
    if (!created || created->status != 200) return base::fail("the sandbox did not take the round trip's metric");
    json answer = json::parse(created->body, nullptr, false);
    if (answer.is_discarded() || !answer["response"]["id"].is_string()) {
      return base::fail("the sandbox's answer to a create holds no id");
    }
    std::string path = "/api/v2/derivedmetric/" + answer["response"]["id"].get<std::string>();
    std::vector<double> times;
    for (int i = 0; i < kRoundTrips; ++i) {
      auto start = Clock::now();
      auto read = client.Get(path, headers);
      if (!read || read->status != 200) return base::fail("a GET of the round trip's metric failed");
      times.push_back(secondsSince(start));
    }
    std::ranges::nth_element(times, times.begin() + kRoundTrips / 2);
    return times[kRoundTrips / 2];
  }

 private:
  explicit Sandbox(std::unique_ptr<host::ChildProcess> child) : child_(std::move(child)) {}

  // The program prints its address and its certificate's path once it listens.
  base::Status readAddress() {
    std::string printed;
    char buffer[4096];
    auto deadline = host::Clock::now() + std::chrono::seconds(30);
    const std::string listening = "listening on 127.0.0.1:";
    const std::string certificate = "certificate: ";
    while (printed.find(certificate) == std::string::npos ||
           printed.find('\n', printed.find(certificate)) == std::string::npos) {
      auto got = host::readBefore(child_->standardOutput(), buffer, sizeof buffer, deadline);
      if (!got || *got == 0) return base::fail("orvant-sandbox did not say where it listens");
      printed.append(buffer, *got);
    }
    auto at = printed.find(listening);
    if (at == std::string::npos) return base::fail("orvant-sandbox did not say where it listens");
    port_ = std::stoi(printed.substr(at + listening.size()));
    address_ = "127.0.0.1:" + std::to_string(port_);
    auto from = printed.find(certificate) + certificate.size();
    certificate_ = printed.substr(from, printed.find('\n', from) - from);
    for (int fd : {child_->standardOutput(), child_->standardError()}) {
      drains_.emplace_back([this, fd] {
        host::forEachLine(
            fd, {}, [](const std::string&) {}, stop_);
      });
    }
    return {};
  }

  std::unique_ptr<host::ChildProcess> child_;
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> drains_;
  int port_ = 0;
  std::string address_;
  std::string certificate_;
};

json metrics(int count) {
  json objects = json::object();
  for (int i = 0; i < count; ++i) {
    // Appended rather than added, which GCC 12 at -O3 takes for an overlapping copy.
    std::string name = "m";
    name += std::to_string(i);
    std::string metric = "bench.";
    metric += name;
    std::string query = "ts(";
    query += metric;
    query += ")";
    objects[name] = {{"name", metric}, {"query", query}, {"minutes", 5}};
  }
  return {{"provider", {{"orvant", json::object()}}}, {"resource", {{"orvant_derived_metric", objects}}}};
}

std::size_t recordedIn(const std::string& statePath) {
  std::ifstream in(statePath);
  std::stringstream text;
  text << in.rdbuf();
  json state = json::parse(text.str(), nullptr, false);
  return state.is_object() && state["resources"].is_array() ? state["resources"].size() : 0;
}

// Runs one command of the development host on the work folder's files against the sandbox;
// an error with what it printed and how much it had recorded when it failed or ran late.
base::Status runDevhost(const Folder& work, const Sandbox& sandbox, const std::string& command, int parallelism,
                        int objects) {
  auto ran = host::runToExit(ORVANT_DEVHOST_BINARY,
                             {command, "-parallelism", std::to_string(parallelism), "-config", work.path("main.json"),
                              "-state", work.path("state.json"), "-plugin", ORVANT_PROVIDER_BINARY},
                             host::pluginEnvironment(sandbox.environment(), std::nullopt), applyLimit);
  if (!ran) return std::unexpected(ran.error());
  if (!ran->killed && ran->status == 0) return {};
  std::size_t recorded = recordedIn(work.path("state.json"));
  return base::fail(command + " " +
                    (ran->killed ? "did not finish within " + std::to_string(applyLimit.count()) + "s"
                                 : "failed: " + ran->standardError.substr(0, 300)) +
                    "; " + std::to_string(recorded) + " of " + std::to_string(objects) + " in the state");
}

// The apply of every object, or, with `destroying`, their destroy once they are applied.
// The bound is the round trips every object needs divided by the parallelism: two for a
// create (the create and the read that follows it), three for a destroy (the refresh, then
// the fetch and the delete).
void timeRun(benchmark::State& state, bool destroying) {
  const int objects = static_cast<int>(state.range(0));
  const int parallelism = static_cast<int>(state.range(1));
  const int latencyMs = static_cast<int>(state.range(2));
  static Folder sandboxData;  // the certificate is made once
  Folder work;
  if (!sandboxData.made() || !work.made()) return state.SkipWithError("cannot make a temporary folder");
  std::ofstream(work.path("main.json")) << metrics(objects).dump();
  for (auto _ : state) {
    std::filesystem::remove(work.path("state.json"));
    auto sandbox = Sandbox::start(sandboxData.path("sandbox"), latencyMs);
    if (!sandbox) return state.SkipWithError(sandbox.error().message.c_str());
    if (destroying) {
      if (auto applied = runDevhost(work, **sandbox, "apply", parallelism, objects); !applied) {
        return state.SkipWithError(applied.error().message.c_str());
      }
    }
    auto roundTrip = (*sandbox)->roundTrip();
    if (!roundTrip) return state.SkipWithError(roundTrip.error().message.c_str());
    auto start = Clock::now();
    auto ran = runDevhost(work, **sandbox, destroying ? "destroy" : "apply", parallelism, objects);
    double seconds = secondsSince(start);
    if (!ran) return state.SkipWithError(ran.error().message.c_str());
    if (destroying && recordedIn(work.path("state.json")) != 0) {
      return state.SkipWithError("the destroy left objects in the state");
    }
    state.SetIterationTime(seconds);
    double bound = (destroying ? 3 : 2) * *roundTrip * objects / parallelism;
    state.counters["round_trip_ms"] = *roundTrip * 1000;
    state.counters["bound_s"] = bound;
    state.counters["ratio"] = seconds / bound;
    state.counters["beyond_bound_ms_per_object"] = (seconds - bound) * 1000 / objects;
  }
}

void DevhostApply(benchmark::State& state) { timeRun(state, false); }
void DevhostDestroy(benchmark::State& state) { timeRun(state, true); }

BENCHMARK(DevhostApply)
    ->ArgNames({"objects", "parallelism", "latency_ms"})
    ->ArgsProduct({{1000, 10000}, {10, 50}, {0, 20}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(DevhostDestroy)
    ->ArgNames({"objects", "parallelism", "latency_ms"})
    ->ArgsProduct({{1000}, {10}, {0, 20}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // --limit=SECONDS is this program's own; the rest are Google Benchmark's.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i > 0 && arg.starts_with("--limit=")) {
      applyLimit = std::chrono::seconds(std::atoi(argv[i] + 8));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
