#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace devhost {

// waitsFor[i]: the nodes that must be done before node i may start.
using Edges = std::vector<std::vector<std::size_t>>;

// A cycle of nodes, each waiting for the next and the last for the first; nothing when
// there is none.
std::optional<std::vector<std::size_t>> findCycle(const Edges& waitsFor);

enum class Outcome { NotRun, Done, Failed, Skipped };

struct NodeOutcome {
  Outcome outcome = Outcome::NotRun;
  std::size_t because = 0;  // for Skipped: the failed node it waited for
};

// Runs `step` (true: done) for every node of an acyclic graph once each node it waits for
// is done, with at most `parallelism` steps at once; lower-numbered nodes start first. A
// node that waits for a failed or skipped node is skipped. Once `stop` is set no further
// step starts; those already running finish.
std::vector<NodeOutcome> walk(const Edges& waitsFor, int parallelism, const std::function<bool(std::size_t)>& step,
                              const std::atomic<bool>& stop);

// The same for steps whose end comes later: a step that returns Pending frees its place at
// once, and its node is done or failed when `settle(node, done)` is called, from any thread;
// what waits for it starts only then. The walk returns once every node is settled.
enum class StepEnd { Failed, Done, Pending };
using Settle = std::function<void(std::size_t node, bool done)>;
std::vector<NodeOutcome> walk(const Edges& waitsFor, int parallelism,
                              const std::function<StepEnd(std::size_t, const Settle&)>& step,
                              const std::atomic<bool>& stop);

}  // namespace devhost
