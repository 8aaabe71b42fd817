// The client's cost per request over a bare libcurl handle: the same small GET against the
// fake service on loopback, once through Client::Do and once through one reused easy handle.
// The two alternate in rounds (client first in odd rounds, the bare handle first in even
// ones), so that a change in the machine's load falls on both; each round gives one ratio
// of wall time and one of processor time, and the run ends with the median and range of
// each over the rounds (goal: at most 1.05). Processor time is the benchmark thread's own,
// kernel time included; the fake service answers from threads of its own, which it leaves
// out.
//
//   client_bench                       every benchmark, 10 rounds of the comparison
//   client_bench --rounds=20           more rounds
//   client_bench --benchmark_filter=Round
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.hpp"
#include "support/fake_service.hpp"

namespace {

// Small on purpose: the less there is to transfer, the more of each measured time is the client's
// own work.
constexpr char kBody[] = R"({"status":{"result":"OK","code":200},"response":{"id":"1","name":"cpu"}})";

// Requests per round and side: a few tenths of a second each on loopback.
constexpr benchmark::IterationCount kRequestsPerRound = 4000;

// Started on the first call and shared by the benchmarks after it. It is held through a pointer
// that is never deleted, so no destructor runs at exit. SSL_CERT_FILE is set before the address is
// handed out, so each client built from service().address() is made with the variable already in
// place.
test_support::FakeService& service() {
  static test_support::FakeService* running = [] {
    auto* made = new test_support::FakeService();
    made->setDefaultAnswer({200, "OK", kBody});
    ::setenv("SSL_CERT_FILE", made->certificateFile().c_str(), 1);
    return made;
  }();
  return *running;
}

void ClientDo(benchmark::State& state) {
  auto client = orvant::NewClient({.Address = service().address(), .Token = "bench-token"});
  if (!client) return state.SkipWithError(client.error().message.c_str());
  auto request = client->NewRequest("GET", "/api/v2/alert/1", std::nullopt, std::nullopt);
  if (!request) return state.SkipWithError(request.error().message.c_str());
  // The connection and its handshake are made before the clock runs, as for the bare handle.
  if (auto first = client->Do(*request); !first) return state.SkipWithError(first.error().message.c_str());
  for (auto _ : state) {
    auto body = client->Do(*request);
    if (!body) return state.SkipWithError(body.error().message.c_str());
    benchmark::DoNotOptimize(body->data());
  }
}

// The callback appends by length because libcurl's data has no terminating zero. It must return
// the full size * count: any other number makes libcurl abort the transfer with a write error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// What a hand-written caller needs for this request and no more: HTTP/1.1, the two headers,
// the service's certificate, no proxy. The empty no-proxy list spares libcurl a look into the
// environment on every transfer, which the client spares itself too; without it the bare
// handle would pay for the size of the environment and flatter the client. It reads no
// status and keeps no status line, sets no bounds and does not guard against a second
// sending: what the client does beyond it is its cost.
void BareCurlHandle(benchmark::State& state) {
  std::string url = "https://" + service().address() + "/api/v2/alert/1";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-token");
  headers = curl_slist_append(headers, "Accept: application/json");
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_CAINFO, service().certificateFile().c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) state.SkipWithError(curl_easy_strerror(code));
  for (auto _ : state) {
    if (code != CURLE_OK) break;
    body.clear();
    if (code = curl_easy_perform(easy); code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

// NewRequest is inside the loop here, so the difference from ClientDo is the cost of building the
// request.
void ClientNewRequestAndDo(benchmark::State& state) {
  auto client = orvant::NewClient({.Address = service().address(), .Token = "bench-token"});
  if (!client) return state.SkipWithError(client.error().message.c_str());
  for (auto _ : state) {
    auto request = client->NewRequest("GET", "/api/v2/alert/1", std::nullopt, std::nullopt);
    if (!request) return state.SkipWithError(request.error().message.c_str());
    auto body = client->Do(*request);
    if (!body) return state.SkipWithError(body.error().message.c_str());
    benchmark::DoNotOptimize(body->data());
  }
}
BENCHMARK(ClientNewRequestAndDo)->UseRealTime();

// Building alone: resolving the path against the base URL, headers, query.
void ClientNewRequest(benchmark::State& state) {
  auto client = orvant::NewClient({.Address = service().address(), .Token = "bench-token"});
  if (!client) return state.SkipWithError(client.error().message.c_str());
  // Range 1 sends these parameters and range 0 sends none. The choice in the loop yields a new
  // optional each time, so the copy of the map is part of the measured time.
  const std::optional<orvant::QueryParams> params = orvant::QueryParams{{"skipTrash", "true"}};
  for (auto _ : state) {
    auto request = client->NewRequest("DELETE", "/api/v2/alert/1", state.range(0) != 0 ? params : std::nullopt,
                                      std::string(R"({"id":"1"})"));
    if (!request) return state.SkipWithError(request.error().message.c_str());
    benchmark::DoNotOptimize(request->url.data());
  }
}
BENCHMARK(ClientNewRequest)->Arg(0)->Arg(1);

constexpr std::string_view kClientSide = "ClientDo";
constexpr std::string_view kBareSide = "BareCurlHandle";

// Registers the rounds of the comparison, named "Round:<n>/ClientDo" and
// "Round:<n>/BareCurlHandle", in the order they are to run.
void registerRounds(int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    std::string prefix = "Round:" + std::to_string(round) + "/";
    auto add = [&](std::string_view side, void (*run)(benchmark::State&)) {
      benchmark::RegisterBenchmark((prefix + std::string(side)).c_str(), run)
          ->UseRealTime()
          ->Iterations(kRequestsPerRound);
    };
    if (round % 2 == 1) {
      add(kClientSide, ClientDo);
      add(kBareSide, BareCurlHandle);
    } else {
      add(kBareSide, BareCurlHandle);
      add(kClientSide, ClientDo);
    }
  }
}

// Keeps the time per request of each side of each round while the console shows the run as
// usual.
class RoundReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0;
    double cpu = 0;
  };
  struct Round {
    std::optional<Times> client;
    std::optional<Times> bare;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      int round = 0;
      char side[32] = "";
      if (std::sscanf(name.c_str(), "Round:%d/%31s", &round, side) != 2) continue;
      Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      if (side == kClientSide) rounds[round].client = times;
      if (side == kBareSide) rounds[round].bare = times;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<int, Round> rounds;
};

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

Spread spreadOf(std::vector<double> values) {
  std::ranges::sort(values);
  std::size_t n = values.size();
  double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

// The value of "--rounds=N", taken out of the arguments before the benchmark library reads
// them; 10 when not given.
std::optional<int> takeRounds(int& argc, char** argv) {
  int rounds = 10;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--rounds=")) {
      char* end = nullptr;
      long value = std::strtol(argv[i] + std::strlen("--rounds="), &end, 10);
      if (*end != '\0' || value < 1 || value > 1000) return std::nullopt;
      rounds = static_cast<int>(value);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return rounds;
}

}  // namespace

int main(int argc, char** argv) {
  auto rounds = takeRounds(argc, argv);
  if (!rounds) {
    std::fprintf(stderr, "client_bench: --rounds takes a whole number from 1 to 1000\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerRounds(*rounds);
  RoundReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::vector<double> real, cpu, clientReal, clientCpu, bareReal, bareCpu;
  for (const auto& [number, round] : reporter.rounds) {
    if (!round.client || !round.bare || round.bare->real <= 0 || round.bare->cpu <= 0) continue;
    real.push_back(round.client->real / round.bare->real);
    cpu.push_back(round.client->cpu / round.bare->cpu);
    clientReal.push_back(round.client->real);
    clientCpu.push_back(round.client->cpu);
    bareReal.push_back(round.bare->real);
    bareCpu.push_back(round.bare->cpu);
  }
  if (!real.empty()) {
    auto r = spreadOf(real);
    auto c = spreadOf(cpu);
    std::printf(
        "Client::Do vs bare handle, %zu rounds of %lld requests each (medians per request: client %.0f ns "
        "real, %.0f ns CPU; bare %.0f ns real, %.0f ns CPU)\n",
        real.size(), static_cast<long long>(kRequestsPerRound), spreadOf(clientReal).median, spreadOf(clientCpu).median,
        spreadOf(bareReal).median, spreadOf(bareCpu).median);
    std::printf("  ratio of real time: median %.3f (range %.3f-%.3f)\n", r.median, r.low, r.high);
    std::printf("  ratio of CPU time:  median %.3f (range %.3f-%.3f)\n", c.median, c.low, c.high);
    std::printf("  goal: at most 1.05 each\n");
  }
  benchmark::Shutdown();
  return 0;
}
