// The dependency walk on its own: order, failures and the bound on parallel steps.
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "devhost/graph.hpp"

namespace devhost {
namespace {

// With a parallelism of 1 the order is certain. Node 3 is missing from it because its step is
// never called, while 2 and 4 still run after the failure of 1.
TEST(Walk, RunsNodesAfterWhatTheyWaitForAndSkipsDependentsOfAFailure) {
  // 0 <- 1 <- 3, 0 <- 2, and 4 on its own; node 1 fails.
  Edges waitsFor = {{}, {0}, {0}, {1}, {}};
  std::mutex guard;
  std::vector<std::size_t> order;
  std::atomic<bool> stop = false;
  auto outcomes = walk(
      waitsFor, 1,
      [&](std::size_t node) {
        std::lock_guard lock(guard);
        order.push_back(node);
        return node != 1;
      },
      stop);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 4})) << "lower-numbered nodes first";
  EXPECT_EQ(outcomes[1].outcome, Outcome::Failed);
  EXPECT_EQ(outcomes[3].outcome, Outcome::Skipped);
  // Names the node whose failure caused the skip.
  EXPECT_EQ(outcomes[3].because, 1u);
  for (std::size_t node : {0, 2, 4}) EXPECT_EQ(outcomes[node].outcome, Outcome::Done) << node;
}

TEST(Walk, KeepsNoMoreThanTheParallelismInFlightAndStopsWhenTold) {
  Edges waitsFor(12);
  std::atomic<int> inFlight = 0;
  std::atomic<int> most = 0;
  std::atomic<bool> stop = false;
  auto outcomes = walk(
      waitsFor, 3,
      [&](std::size_t node) {
        int now = ++inFlight;
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once another thread has recorded as much.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Holds each step open long enough for others to overlap with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inFlight;
        if (node == 5) stop = true;
        return true;
      },
      stop);
  EXPECT_LE(most, 3);
  // A step already running when the stop comes still counts as done.
  EXPECT_EQ(outcomes[5].outcome, Outcome::Done);
  EXPECT_EQ(outcomes[11].outcome, Outcome::NotRun) << "nothing starts after the stop";
}

TEST(FindCycle, NamesTheNodesOfACycle) {
  // Node 2 waits for 0 both directly and through 1, which is no cycle.
  EXPECT_FALSE(findCycle({{}, {0}, {0, 1}}));
  auto cycle = findCycle({{}, {2}, {3}, {1}});
  ASSERT_TRUE(cycle);
  EXPECT_EQ(*cycle, (std::vector<std::size_t>{1, 2, 3}));
  // A node that waits for itself is a cycle of one.
  EXPECT_EQ(findCycle({{0}}), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace devhost
