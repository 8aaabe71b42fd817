#pragma once

// Moved blocks record that an object of the state now goes by another address, so that a
// rename in the configuration keeps the object instead of destroying and creating it:
//   "moved": [{"from": "orvant_alert.disk", "to": "orvant_alert.disk_full"}]
// A block whose `from` the state does not hold has been carried out already (or has
// nothing to move), so blocks may stay in the file. Blocks may chain (a to b, b to c).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

struct Configuration;
class Positions;
class StateFile;

struct MoveBlock {
  Address from{};
  Address to{};
  std::string place{};  // "FILE:LINE:COLUMN: moved block N", to lead its messages
};

// One object of the state to be recorded under another address.
struct Move {
  Address from{};
  Address to{};
};

// The "moved" member of a configuration (absent: none), each block checked alone and
// against the others: two blocks moving one address, or two moving to one address, or
// blocks that lead back to where they began, contradict each other.
base::Result<std::vector<MoveBlock>> parseMoves(const nlohmann::json& document, const std::string& file,
                                                const Positions& positions);

// What the blocks move in this state, each object to the end of its chain; an error when a
// block would move an object onto one the state holds, or moves one the configuration still
// declares under its old address.
base::Result<std::vector<Move>> resolveMoves(const Configuration& configuration, const StateFile& state);

// Records the moves in the state (not yet on disk), and renames them in what the other
// objects are recorded to refer to, so that destroys keep their order.
void applyMoves(StateFile& state, const std::vector<Move>& moves);

// "orvant_alert.disk has moved to orvant_alert.disk_full"
std::string movedLine(const Move& move);

}  // namespace devhost
