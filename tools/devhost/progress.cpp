/*
 * Prints a line at intervals for each object still being worked on, and announces an interrupt
 * once. Work objects enter and remove themselves from a shared map, while a watcher thread scans
 * that map under the same mutex. Each Work holds a reference to its Progress and must be destroyed
 * before it.
 */
#include "devhost/progress.hpp"

#include <algorithm>
#include <cstdio>

#include "base/format.hpp"

namespace devhost {

namespace {

// How soon an interrupt is noticed; the flag is set by a signal handler, which cannot wake
// anyone.
constexpr std::chrono::milliseconds kInterruptCheck{100};

}  // namespace

// The period is at least 1 ms because watch() divides by it.
Progress::Progress(Console& console, std::chrono::milliseconds period, const std::atomic<bool>* interrupted)
    : console_(console),
      period_(std::max(period, std::chrono::milliseconds(1))),
      interruptFlag_(interrupted),
      watcher_([this](std::stop_token stop) { watch(stop); }) {}

// The members outlive the thread: watcher_ is declared last, so it is destroyed, and thereby
// joined, first.
Progress::~Progress() {
  watcher_.request_stop();
  changed_.notify_all();
}

Progress::Work::Work(Progress& progress, std::string address, std::string doing) : progress_(progress) {
  std::lock_guard lock(progress_.mutex_);
  key_ = progress_.nextKey_++;
  progress_.inFlight_.emplace(key_, Item{std::move(address), std::move(doing), Clock::now()});
}

Progress::Work::~Work() {
  std::lock_guard lock(progress_.mutex_);
  progress_.inFlight_.erase(key_);
}

// Can lag behind the flag, as only the watcher sets it.
bool Progress::interrupted() const {
  std::lock_guard lock(mutex_);
  return announced_;
}

// With a period of 2500 ms, one period gives "2.5s" and two give "5s".
std::string Progress::elapsed(int periods) const {
  auto millis = period_.count() * periods;
  if (millis % 1000 == 0) return std::to_string(millis / 1000) + "s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1fs", static_cast<double>(millis) / 1000.0);
  return text;
}

void Progress::watch(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    auto now = Clock::now();
    if (!announced_ && interruptFlag_ != nullptr && *interruptFlag_) {
      announced_ = true;
      std::size_t n = inFlight_.size();
      console_.say(
          base::format("Interrupt received: waiting for %d %s in flight to finish", n, n == 1 ? "object" : "objects"));
    }
    auto wake = now + kInterruptCheck;
    for (auto& [key, item] : inFlight_) {
      auto due = item.start + period_ * (item.reported + 1);
      // With a 10 s period and a first wake-up at 25 s, reported becomes 2, the line says 20s and
      // the next is due at 30 s.
      if (due <= now) {
        // A late wake-up reports once, with the time that has really passed.
        item.reported = static_cast<int>((now - item.start) / period_);
        console_.say(item.address + ": Still " + item.doing + "... [" + elapsed(item.reported) + " elapsed]");
        due = item.start + period_ * (item.reported + 1);
      }
      wake = std::min(wake, due);
    }
    // The predicate is never true, so only the timeout or a stop request ends the wait. The mutex
    // is released meanwhile, which lets Work objects come and go.
    changed_.wait_until(lock, stop, wake, [] { return false; });
  }
}

}  // namespace devhost
