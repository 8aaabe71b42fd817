/*
 * Turns the moved blocks of a configuration into renames of objects in the state, in three phases.
 * parseMoves checks each block by itself and then has checkTogether compare them; resolveMoves
 * follows each chain against the state and yields one Move for each block whose source is held;
 * applyMoves rewrites the state from that list. The order matters: the walk in resolveMoves ends
 * because checkTogether has refused loops, and applyMoves dereferences each source untested
 * because resolveMoves found it there. The first fault met ends parsing or resolving, so the state
 * is touched only by a full list of moves.
 */
#include "devhost/moves.hpp"

#include <algorithm>
#include <map>

#include "devhost/configuration.hpp"
#include "devhost/positions.hpp"
#include "devhost/state.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr std::string_view kMoved = "moved";

// The position is looked up by a path such as ["moved", 0], and that index 0 is shown as block 1.
// Without a recorded position the file name alone leads the message.
std::string placeOf(const std::string& file, const Positions& positions, std::size_t index) {
  auto found = positions.at(json::array({kMoved, index}));
  std::string where = found ? base::format("%s:%d:%d", file, found->line, found->column) : file;
  return base::format("%s: moved block %d", where, index + 1);
}

// A member left out and one that is not text get the same message. The text is parsed before its
// mode is tested, so a malformed address is reported with the cause parseAddress gives.
base::Result<Address> addressIn(const json& block, std::string_view key, const std::string& place) {
  auto found = block.find(key);
  if (found == block.end() || !found->is_string()) {
    return base::failf("%s: \"%s\" must be the text of an address, as \"orvant_alert.cpu\"", place, key);
  }
  auto address = parseAddress(found->get<std::string>());
  if (!address) return base::failf("%s: \"%s\": %s", place, key, address.error().message);
  if (address->mode != Mode::Managed) {
    return base::failf("%s: %s is a data source, which is read again under any name; only resources move", place,
                       address->text());
  }
  return address;
}

// `place` is taken by value because the finished block keeps it; it is moved only in the last
// statement, after the messages that need it.
base::Result<MoveBlock> parseBlock(const json& block, std::string place) {
  if (!block.is_object()) {
    return base::failf("%s must be an object as {\"from\": \"TYPE.NAME\", \"to\": \"TYPE.NAME\"}", place);
  }
  // Comes before the addresses are read, so that a misspelt "form" is named itself instead of
  // being reported as a missing "from".
  for (const auto& [key, value] : block.items()) {
    if (key != "from" && key != "to") {
      return base::failf("%s: unknown member \"%s\"; it holds \"from\" and \"to\"", place, key);
    }
  }
  auto from = addressIn(block, "from", place);
  if (!from) return std::unexpected(from.error());
  auto to = addressIn(block, "to", place);
  if (!to) return std::unexpected(to.error());
  if (*from == *to) return base::failf("%s: moves %s to itself", place, from->text());
  if (from->type != to->type) {
    return base::failf("%s: an object keeps its type: %s cannot move to %s", place, from->text(), to->text());
  }
  return MoveBlock{.from = *from, .to = *to, .place = std::move(place)};
}

// Blocks contradict each other when one address moves to two places or two move to one,
// and when following them leads back to where they began.
base::Status checkTogether(const std::vector<MoveBlock>& blocks) {
  // Both maps point into `blocks`, which must not change while they are in use. A failed emplace
  // leaves the earlier block in place, and that is the one the message names.
  std::map<Address, const MoveBlock*> byFrom;
  std::map<Address, const MoveBlock*> byTo;
  for (const auto& block : blocks) {
    if (auto [earlier, fresh] = byFrom.emplace(block.from, &block); !fresh) {
      return base::failf("%s: %s moves to %s, but %s moves it to %s", block.place, block.from.text(), block.to.text(),
                         earlier->second->place, earlier->second->to.text());
    }
    if (auto [earlier, fresh] = byTo.emplace(block.to, &block); !fresh) {
      return base::failf("%s: %s moves to %s, but %s moves %s there", block.place, block.from.text(), block.to.text(),
                         earlier->second->place, earlier->second->from.text());
    }
  }
  // Each address has one move out and one in at most, so a chain either ends or comes back.
  for (const auto& block : blocks) {
    std::string chain = block.from.text();
    const Address* at = &block.to;
    // With a to b and b to a, the text grows from "a → b" to "a → b → a", where `at` equals the
    // start. A chain cannot run into a loop that it is not part of, since the address where it
    // entered would have two moves in; the bound on the steps ends the walk in any case.
    for (std::size_t steps = 0; steps <= blocks.size(); ++steps) {
      chain += " \u2192 " + at->text();
      if (*at == block.from) {
        return base::failf("%s: the moves lead back to where they began: %s", block.place, chain);
      }
      auto next = byFrom.find(*at);
      if (next == byFrom.end()) break;
      at = &next->second->to;
    }
  }
  return {};
}

}  // namespace

base::Result<std::vector<MoveBlock>> parseMoves(const json& document, const std::string& file,
                                                const Positions& positions) {
  std::vector<MoveBlock> blocks;
  auto found = document.find(kMoved);
  if (found == document.end()) return blocks;
  if (!found->is_array()) return base::failf("%s: \"moved\" must be a list of moved blocks", file);
  for (std::size_t i = 0; i < found->size(); ++i) {
    auto block = parseBlock((*found)[i], placeOf(file, positions, i));
    if (!block) return std::unexpected(block.error());
    blocks.push_back(std::move(*block));
  }
  // Needs the complete list, since a block may be contradicted by one further down.
  if (auto fine = checkTogether(blocks); !fine) return std::unexpected(fine.error());
  return blocks;
}

base::Result<std::vector<Move>> resolveMoves(const Configuration& configuration, const StateFile& state) {
  std::map<Address, const MoveBlock*> byFrom;
  // This pass must finish before a chain is followed, since a block may be continued by one listed
  // before or after it.
  for (const auto& block : configuration.moves) {
    // Declared at both addresses, the old one would be created again beside the moved one.
    if (configuration.find(block.from) != nullptr) {
      return base::failf("%s: %s is still declared; a moved object is declared under its new address only", block.place,
                         block.from.text());
    }
    byFrom.emplace(block.from, &block);
  }
  std::vector<Move> moves;
  for (const auto& block : configuration.moves) {
    if (state.find(block.from) == nullptr) continue;  // moved already, or never made
    const MoveBlock* step = &block;
    // With a to b, b to c and only a in the state, `step` goes from the first block to the second
    // and a moves straight to c. Each stop on the way must be free too: if the state holds both a
    // and b, a is refused at b, although b has a move of its own.
    while (true) {
      if (state.find(step->to) != nullptr) {
        return base::failf("%s: %s cannot move to %s: the state %s already holds %s", step->place, block.from.text(),
                           step->to.text(), state.path(), step->to.text());
      }
      auto next = byFrom.find(step->to);
      if (next == byFrom.end()) break;
      step = next->second;
    }
    moves.push_back({.from = block.from, .to = step->to});
  }
  return moves;
}

void applyMoves(StateFile& state, const std::vector<Move>& moves) {
  if (moves.empty()) return;
  std::map<std::string, std::string> renamed;
  for (const auto& move : moves) {
    // Copied out before the removal, so that the entry's recorded data is still at hand to be put
    // back under the new address.
    StateEntry entry = *state.find(move.from);
    entry.address = move.to;
    state.remove(move.from);
    state.put(std::move(entry));
    renamed.emplace(move.from.text(), move.to.text());
  }
  // Gathered as copies first, so that the state is not changed while its entries are walked. This
  // comes after the renames, so moved objects that refer to one another are updated too.
  std::vector<StateEntry> referring;
  for (const auto& entry : state.entries()) {
    bool refers = std::ranges::any_of(entry.dependencies, [&](const auto& target) { return renamed.contains(target); });
    if (refers) referring.push_back(entry);
  }
  for (auto& entry : referring) {
    for (auto& target : entry.dependencies) {
      // One lookup is enough for moves from resolveMoves: it takes sources the state holds and
      // refuses targets the state holds, so no target is also a source.
      if (auto found = renamed.find(target); found != renamed.end()) target = found->second;
    }
    state.put(std::move(entry));
  }
}

std::string movedLine(const Move& move) { return move.from.text() + " has moved to " + move.to.text(); }

}  // namespace devhost
