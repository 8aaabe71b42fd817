#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

namespace sandbox {

// The shares of requests answered with a fault instead of their real answer.
struct FaultRates {
  double throttle = 0;  // answered 406, the service's "slow down"
  double error = 0;     // answered 500
};

// Draws, for each request, whether it meets a fault. The same seed gives the same sequence
// of faults over the same sequence of requests.
class FaultInjector {
 public:
  FaultInjector(FaultRates rates, std::uint64_t seed);

  // The status to answer instead, or nothing.
  std::optional<int> draw();

 private:
  double uniform();

  FaultRates rates_;
  std::mutex mutex_;
  std::mt19937_64 random_;
};

}  // namespace sandbox
