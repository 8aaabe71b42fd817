#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "common/flags.hpp"
#include "sandbox/options.hpp"
#include "sandbox/server.hpp"
#include "sandbox/ui.hpp"

namespace {

constexpr std::string_view kProgram = "orvant-sandbox";

std::optional<std::string> fromEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = sandbox::parseOptions(args, fromEnvironment);
  if (!options) return common::usageError(kProgram, options.error().message, common::usageLines(sandbox::usage()));
  if (options->help) return common::printHelp(sandbox::usage());
  if (options->version) return common::printVersion(kProgram);

  // Blocked before any thread starts, so that every thread inherits the mask and the
  // signals arrive only at the sigwait below.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

  std::string fragment = sandbox::fragmentEncoded(options->token);
  sandbox::Server server(std::move(*options));
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "orvant-sandbox: %s\n", started.error().message.c_str());
    return 1;
  }
  std::printf("orvant-sandbox listening on %s\n", server.address().c_str());
  // The token travels in the fragment, which the browser keeps to itself: it never reaches a
  // request, a log or a referrer.
  std::printf("orvant-sandbox page: https://%s/ui/#token=%s\n", server.address().c_str(), fragment.c_str());
  std::printf("orvant-sandbox certificate: %s\n", server.certificatePath().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopping, &signal);
  base::logf("[INFO] orvant-sandbox stopping on signal %d", signal);
  // A connection may be busy with a large body for longer than whoever stops the sandbox
  // waits: the process ends within a second all the same. Every write of the store replaces
  // its file whole, so ending in the middle of one leaves the last one.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    base::logf("[INFO] orvant-sandbox stopped without waiting for its connections");
    std::_Exit(0);
  }).detach();
  server.stop();
  return 0;
}
