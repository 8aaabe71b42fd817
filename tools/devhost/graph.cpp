/*
 * Finds cycles in a dependency graph and runs a step for the nodes of an acyclic one on a pool of
 * threads. The workers share one Walk: each takes the lowest ready node, runs its step without the
 * lock and records the end, which makes dependents ready or skips them. A step that ends later
 * reports through settle instead. A cycle has to be ruled out with findCycle first, since the
 * nodes on it never become ready and the workers would go on waiting for them.
 */
#include "devhost/graph.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace devhost {

namespace {

// OnPath marks the nodes of the search's current path, Finished those from which no cycle can be
// reached, so they need no second visit.
enum class Mark { Unseen, OnPath, Finished };

// Depth-first search that keeps the current path, so that the cycle can be read off it.
bool cycleFrom(std::size_t node, const Edges& waitsFor, std::vector<Mark>& marks, std::vector<std::size_t>& path) {
  marks[node] = Mark::OnPath;
  path.push_back(node);
  for (std::size_t next : waitsFor[node]) {
    if (marks[next] == Mark::OnPath) {
      // Cuts off what led up to the cycle: with the path 0, 1, 2 and node 2 waiting for 1, what is
      // left is 1, 2.
      path.erase(path.begin(), std::ranges::find(path, next));
      return true;
    }
    if (marks[next] == Mark::Unseen && cycleFrom(next, waitsFor, marks, path)) return true;
  }
  path.pop_back();
  marks[node] = Mark::Finished;
  return false;
}

// How often an idle worker looks at the stop flag.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

class Walk {
 public:
  using Step = std::function<StepEnd(std::size_t, const Settle&)>;

  Walk(const Edges& waitsFor, const Step& step, const std::atomic<bool>& stop)
      : step_(step),
        stop_(stop),
        settle_([this](std::size_t node, bool done) { settle(node, done); }),
        outcomes_(waitsFor.size()),
        missing_(waitsFor.size()),
        dependents_(waitsFor.size()) {
    for (std::size_t node = 0; node < waitsFor.size(); ++node) {
      missing_[node] = waitsFor[node].size();
      for (std::size_t prerequisite : waitsFor[node]) dependents_[prerequisite].push_back(node);
      if (missing_[node] == 0) ready_.insert(node);
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // `stop` can be set without a notify, as by a signal handler, so the wait also ends by time
      // and looks again.
      changed_.wait_for(lock, kStopCheck, [&] {
        return (!ready_.empty() && !stop_) || finished_ == outcomes_.size() || (stop_ && pending_ == 0);
      });
      if (finished_ == outcomes_.size()) return;
      // Once stopped, the steps that are to settle later still do.
      if (stop_ && pending_ == 0) return;
      if (stop_ || ready_.empty()) continue;
      std::size_t node = *ready_.begin();
      ready_.erase(ready_.begin());
      ++pending_;
      // The step runs unlocked, so that others run beside it and it may itself call settle before
      // it returns.
      lock.unlock();
      StepEnd end = step_(node, settle_);
      lock.lock();
      if (end == StepEnd::Pending) continue;
      --pending_;
      finish(node, end == StepEnd::Done ? Outcome::Done : Outcome::Failed, node);
      changed_.notify_all();
    }
  }

  // Needed exactly once for each step that returns Pending: without it the walk does not return,
  // and a second call would count the node twice.
  void settle(std::size_t node, bool done) {
    std::lock_guard lock(mutex_);
    --pending_;
    finish(node, done ? Outcome::Done : Outcome::Failed, node);
    changed_.notify_all();
  }

  std::vector<NodeOutcome> outcomes() { return std::move(outcomes_); }

 private:
  // Called with the lock held. The failed node is handed down through skipped ones: if 0 fails, 1
  // waits for 0 and 2 for 1, both 1 and 2 name 0. A node that has an outcome is passed over, so
  // one reached from two failed nodes is counted once.
  void finish(std::size_t node, Outcome outcome, std::size_t because) {
    outcomes_[node] = {outcome, because};
    ++finished_;
    for (std::size_t dependent : dependents_[node]) {
      if (outcomes_[dependent].outcome != Outcome::NotRun) continue;
      if (outcome == Outcome::Done) {
        if (--missing_[dependent] == 0) ready_.insert(dependent);
      } else {
        finish(dependent, Outcome::Skipped, outcome == Outcome::Failed ? node : because);
      }
    }
  }

  const Step& step_;
  const std::atomic<bool>& stop_;
  const Settle settle_;
  std::size_t pending_ = 0;  // steps started and not yet settled
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NodeOutcome> outcomes_;
  std::vector<std::size_t> missing_;
  Edges dependents_;
  std::set<std::size_t> ready_;
  std::size_t finished_ = 0;
};

}  // namespace

std::optional<std::vector<std::size_t>> findCycle(const Edges& waitsFor) {
  std::vector<Mark> marks(waitsFor.size(), Mark::Unseen);
  std::vector<std::size_t> path;
  for (std::size_t node = 0; node < waitsFor.size(); ++node) {
    if (marks[node] == Mark::Unseen && cycleFrom(node, waitsFor, marks, path)) return path;
  }
  return std::nullopt;
}

std::vector<NodeOutcome> walk(const Edges& waitsFor, int parallelism, const std::function<bool(std::size_t)>& step,
                              const std::atomic<bool>& stop) {
  return walk(
      waitsFor, parallelism,
      [&step](std::size_t node, const Settle&) { return step(node) ? StepEnd::Done : StepEnd::Failed; }, stop);
}

std::vector<NodeOutcome> walk(const Edges& waitsFor, int parallelism,
                              const std::function<StepEnd(std::size_t, const Settle&)>& step,
                              const std::atomic<bool>& stop) {
  Walk walk(waitsFor, step, stop);
  // A parallelism of 0 over 3 nodes gives one worker; an empty graph gives none, and the walk
  // returns at once.
  std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(parallelism, 1)), waitsFor.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back([&] { walk.work(); });
  for (auto& thread : threads) thread.join();
  return walk.outcomes();
}

}  // namespace devhost
