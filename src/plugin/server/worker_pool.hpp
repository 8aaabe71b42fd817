#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plugin::server {

// A fixed set of threads running jobs in the order they were submitted. The queue has no
// bound: the host may send any number of requests before it reads an answer, and refusing
// to read them would stall a host that writes everything first.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t workers);
  ~WorkerPool();  // finishes the queue, as finish() does

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the job dropped, once finish() has begun.
  bool submit(std::function<void()> job);

  // Takes no more jobs, runs those queued and waits for every thread to end.
  void finish();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plugin::server
