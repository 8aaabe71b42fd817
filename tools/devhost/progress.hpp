#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "devhost/console.hpp"

namespace devhost {

// What a person watching a long apply reads while nothing completes:
//   "orvant_alert.cpu: Still creating... [10s elapsed]"   for each object, every period
//   "Interrupt received: waiting for 2 objects in flight to finish"   once, at the interrupt
// Objects are worked on by other threads; this one only watches the clock and the flag.
class Progress {
 public:
  // `interrupted`, when given, is set by the user's interrupt (not by other reasons to stop).
  Progress(Console& console, std::chrono::milliseconds period, const std::atomic<bool>* interrupted);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One object being worked on, from construction to destruction; `doing` as in "creating".
  class Work {
   public:
    Work(Progress& progress, std::string address, std::string doing);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    Progress& progress_;
    std::size_t key_;
  };

  // Whether an interrupt was announced.
  bool interrupted() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    std::string address;
    std::string doing;
    Clock::time_point start;
    int reported = 0;  // periods reported so far
  };

  void watch(std::stop_token stop);
  std::string elapsed(int periods) const;

  Console& console_;
  std::chrono::milliseconds period_;
  const std::atomic<bool>* interruptFlag_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::size_t, Item> inFlight_;
  std::size_t nextKey_ = 0;
  bool announced_ = false;
  std::jthread watcher_;  // last: it uses everything above
};

}  // namespace devhost
