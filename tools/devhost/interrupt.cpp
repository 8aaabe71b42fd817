#include "devhost/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/format.hpp"

namespace devhost {

namespace {

std::atomic<bool>* stopFlag = nullptr;
std::atomic<bool>* interruptFlag = nullptr;
std::atomic<int> signalsSeen = 0;
// The handler wakes the thread that acts on a second interrupt, since it may only write.
int wakeWriter = -1;

std::mutex counting;
std::size_t createsInFlight = 0;  // guarded by counting

extern "C" void onInterrupt(int number) {
  if (signalsSeen.fetch_add(1) == 0) {
    *interruptFlag = true;
    *stopFlag = true;
    return;
  }
  auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] auto written = ::write(wakeWriter, &byte, 1);
}

std::string secondInterruptLine(std::size_t creates) {
  if (creates == 0) return "second interrupt: stopping now";
  return base::format("second interrupt: stopping now; the %d %s in flight %s listed by the next plan", creates,
                      creates == 1 ? "create" : "creates", creates == 1 ? "is" : "are");
}

// Held for good once a second interrupt came: no intent is noted after the count.
[[noreturn]] void stopNow(Console& console, int number) {
  counting.lock();
  console.say(secondInterruptLine(createsInFlight));
  std::fflush(nullptr);
  ::_exit(128 + number);
}

}  // namespace

void handleInterrupts(Console& console, std::atomic<bool>& stop, std::atomic<bool>& interrupted) {
  stopFlag = &stop;
  interruptFlag = &interrupted;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wakeWriter = wake[1];
    std::thread([&console, reader = wake[0]] {
      unsigned char number = 0;
      ssize_t got = 0;
      while ((got = ::read(reader, &number, 1)) < 0 && errno == EINTR) {
      }
      if (got == 1) stopNow(console, number);
    }).detach();
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // Without a thread to tell, a second interrupt ends the program as signals do.
  action.sa_flags = wakeWriter < 0 ? SA_RESETHAND : 0;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

base::Status noteCreate(const std::function<base::Status()>& intend) {
  std::lock_guard lock(counting);
  auto noted = intend();
  if (noted) ++createsInFlight;
  return noted;
}

void createSettled() {
  std::lock_guard lock(counting);
  if (createsInFlight > 0) --createsInFlight;
}

}  // namespace devhost
