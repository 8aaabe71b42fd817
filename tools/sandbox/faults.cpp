#include "sandbox/faults.hpp"

namespace sandbox {

FaultInjector::FaultInjector(FaultRates rates, std::uint64_t seed) : rates_(rates), random_(seed) {}

// A number in [0, 1) from the top 53 bits, so that a share of 1 always hits and 0 never does.
double FaultInjector::uniform() { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }

std::optional<int> FaultInjector::draw() {
  std::lock_guard lock(mutex_);
  // Both draws happen on every request, so that one share does not shift the other's sequence.
  bool throttled = uniform() < rates_.throttle;
  bool failed = uniform() < rates_.error;
  if (throttled) return 406;
  if (failed) return 500;
  return std::nullopt;
}

}  // namespace sandbox
