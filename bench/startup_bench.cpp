// Start-up of the built plug-in as a host sees it: exec to the handshake (the time until the
// host is connected), and the plug-in's resident memory once the provider is configured.
// Each iteration starts a fresh process; nothing is sent to any service.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/plugin_client.hpp"

namespace {

// The child of this process running the given binary: the one plug-in a run starts.
std::optional<pid_t> pluginProcess(const std::string& binary) {
  std::string name = std::filesystem::path(binary).filename().string().substr(0, 15);  // as /proc cuts it
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
    std::size_t open = line.find('(');
    std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == name) {
      return static_cast<pid_t>(std::stol(line.substr(0, open)));
    }
  }
  return std::nullopt;
}

// VmRSS of the process in MiB, or a negative number when it cannot be read.
double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

void StartUp(benchmark::State& state) {
  const std::string binary = ORVANT_PROVIDER_BINARY;
  double rss = 0;
  for (auto _ : state) {
    auto began = std::chrono::steady_clock::now();
    auto plugin = host::PluginClient::start(binary, {});
    auto connected = std::chrono::steady_clock::now();
    if (!plugin) return state.SkipWithError(plugin.error().message.c_str());
    state.SetIterationTime(std::chrono::duration<double>(connected - began).count());

    auto configured = (*plugin)->send("ConfigureProvider",
                                      {{"config", {{"address", "127.0.0.1:1"}, {"token", "bench-token"}}}});
    if (auto result = host::resultOf("ConfigureProvider", configured.get()); !result) {
      return state.SkipWithError(result.error().message.c_str());
    }
    auto pid = pluginProcess(binary);
    if (!pid) return state.SkipWithError("cannot find the plug-in's process");
    rss += residentMiB(*pid);
    if ((*plugin)->shutdown(std::chrono::seconds(10)) != 0) return state.SkipWithError("shutdown failed");
  }
  state.counters["rss_MiB"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
}
BENCHMARK(StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
