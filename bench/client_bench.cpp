// The client's cost per request over a bare libcurl handle: the same small GET against the
// fake service on loopback, once through Client::Do and once through one reused easy handle,
// and the ratio of their medians at the end of the run (goal: at most 1.05).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "support/fake_service.hpp"

namespace {

constexpr char kBody[] = R"({"status":{"result":"OK","code":200},"response":{"id":"1","name":"cpu"}})";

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
  for (auto _ : state) {
    auto body = client->Do(*request);
    if (!body) return state.SkipWithError(body.error().message.c_str());
    benchmark::DoNotOptimize(body->data());
  }
}
BENCHMARK(ClientDo)->UseRealTime()->Repetitions(5);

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
  const std::optional<orvant::QueryParams> params = orvant::QueryParams{{"skipTrash", "true"}};
  for (auto _ : state) {
    auto request = client->NewRequest("DELETE", "/api/v2/alert/1", state.range(0) != 0 ? params : std::nullopt,
                                      std::string(R"({"id":"1"})"));
    if (!request) return state.SkipWithError(request.error().message.c_str());
    benchmark::DoNotOptimize(request->url.data());
  }
}
BENCHMARK(ClientNewRequest)->Arg(0)->Arg(1);

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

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
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    body.clear();
    if (CURLcode code = curl_easy_perform(easy); code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    benchmark::DoNotOptimize(body.data());
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BareCurlHandle)->UseRealTime()->Repetitions(5);

// Keeps the median of each repeated benchmark while the console shows the run as usual.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Times {
    double real = 0;
    double cpu = 0;
  };
  std::map<std::string, Times> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto client = reporter.medians.find("ClientDo");
  auto bare = reporter.medians.find("BareCurlHandle");
  // The processor time's ratio as well: on a busy machine the wall clock mostly measures
  // the scheduler.
  if (client != reporter.medians.end() && bare != reporter.medians.end() && bare->second.real > 0 &&
      bare->second.cpu > 0) {
    std::printf("Client::Do / bare handle, medians of this run: %.3f real time, %.3f CPU time (goal: at most 1.05)\n",
                client->second.real / bare->second.real, client->second.cpu / bare->second.cpu);
  }
  benchmark::Shutdown();
  return 0;
}
