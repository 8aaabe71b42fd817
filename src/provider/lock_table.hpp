#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace provider {

// Process-wide named locks: locking a name that no one holds takes it, locking a held name
// waits until its holder releases it. Each lock and release is logged at [DEBUG].
class KeyedLocks {
 public:
  void lock(const std::string& name);
  void unlock(const std::string& name);

  // Holds one name for the guard's lifetime.
  class Guard {
   public:
    Guard(KeyedLocks& table, std::string name);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    KeyedLocks& table_;
    std::string name_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
};

// The one table of the process, made when the process starts.
extern KeyedLocks keyedLocks;

}  // namespace provider
