// The client's resident memory while it takes a long answer in chunks, without a declared
// length: 300 MiB against the default bound of 256 MiB (the call fails at the bound), and
// the same answer under a bound that lets it through. The fake service runs in a child
// process, so that its own copies of the answer are not counted; the peak is the kernel's
// high-water mark of the benchmark process, reset before each call.
//
//   answer_memory_bench
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/client.hpp"
#include "support/fake_service.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kAnswerBytes = 300 * kMiB;

struct Served {
  std::string address;
  std::string certificate;
};
Served served;

// Starts the fake service in a child process that serves until the benchmark's end of the
// pipe closes; done before any thread of this process exists.
bool serveFromChild() {
  int toParent[2];
  int toChild[2];
  if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    test_support::FakeService service;
    service.setDefaultAnswer({.body = std::string(kAnswerBytes, 'x'), .chunked = true});
    std::string line = service.address() + "\n" + service.certificateFile() + "\n";
    if (::write(toParent[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(1);
    char ignored;
    while (::read(toChild[0], &ignored, 1) > 0) {
    }
    std::_Exit(0);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  std::string text;
  char buffer[512];
  while (std::count(text.begin(), text.end(), '\n') < 2) {
    ssize_t got = ::read(toParent[0], buffer, sizeof buffer);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t end = text.find('\n');
  served = {text.substr(0, end), text.substr(end + 1, text.find('\n', end + 1) - end - 1)};
  ::setenv("SSL_CERT_FILE", served.certificate.c_str(), 1);
  // Left open: the child ends when this process does.
  return true;
}

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void ChunkedAnswer(benchmark::State& state) {
  orvant::TransferBounds bounds;
  bounds.answerBytes = static_cast<std::size_t>(state.range(0)) * kMiB;
  auto client = orvant::NewClient({.Address = served.address, .Token = "bench-token"}, bounds);
  if (!client) return state.SkipWithError(client.error().message.c_str());
  double before = statusMiB("VmRSS");
  double peak = 0;
  bool succeeded = false;
  for (auto _ : state) {
    auto request = client->NewRequest("GET", "/api/v2/alert", std::nullopt, std::nullopt);
    if (!request) return state.SkipWithError(request.error().message.c_str());
    resetPeak();
    succeeded = client->Do(*request).has_value();
    peak = std::max(peak, statusMiB("VmHWM"));
  }
  // Before the first call, the highest peak of a call, and what stays resident after the
  // calls, their answers gone.
  state.counters["rss_before_MiB"] = before;
  state.counters["peak_MiB"] = peak;
  state.counters["rss_after_MiB"] = statusMiB("VmRSS");
  state.counters["answered"] = succeeded ? 1 : 0;
}
// The default bound, which the answer exceeds; and one above the answer's size.
BENCHMARK(ChunkedAnswer)->Arg(256)->Arg(320)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!serveFromChild()) {
    std::fprintf(stderr, "answer_memory_bench: cannot start the fake service\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
