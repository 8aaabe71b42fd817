/*
 * Keeps the held names in one set under a mutex: lock waits until its name is absent and then adds
 * it, while unlock removes it and wakes the waiters. A thread that locks a name it already holds
 * waits for itself.
 */
#include "provider/lock_table.hpp"

#include "base/log.hpp"

namespace provider {

KeyedLocks keyedLocks;

void KeyedLocks::lock(const std::string& name) {
  base::logf("[DEBUG] Locking %s", name);
  std::unique_lock guard(mutex_);
  released_.wait(guard, [&] { return !held_.contains(name); });
  held_.insert(name);
  base::logf("[DEBUG] Locked %s", name);
}

void KeyedLocks::unlock(const std::string& name) {
  {
    std::lock_guard guard(mutex_);
    held_.erase(name);
  }
  // Waiters for different names share this condition variable, so waking just one could pick a
  // thread whose name is still held.
  released_.notify_all();
  base::logf("[DEBUG] Unlocked %s", name);
}

KeyedLocks::Guard::Guard(KeyedLocks& table, std::string name) : table_(table), name_(std::move(name)) {
  table_.lock(name_);
}

KeyedLocks::Guard::~Guard() { table_.unlock(name_); }

}  // namespace provider
