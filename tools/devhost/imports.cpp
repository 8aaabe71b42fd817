/*
 * Reads import blocks out of JSON and checks them against the configuration and the state.
 * parseImports and parseImportsFile look at each block alone, note the file it came from and stop
 * at the first malformed one. checkImports then compares the blocks with each other, with the
 * declared objects and with what the state records, so configuration.imports must be complete
 * before it is called.
 */
#include "devhost/imports.hpp"

#include <map>

#include "devhost/configuration.hpp"
#include "devhost/json_file.hpp"
#include "devhost/state.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr std::string_view kImport = "import";

base::Result<ImportBlock> parseBlock(const json& block, std::size_t index, const std::string& file) {
  // `index` counts from 0 and the message from 1, so the first block is "import block 1".
  auto where = base::format("%s: import block %d", file, index + 1);
  if (!block.is_object()) return base::failf("%s must be an object as {\"to\": \"TYPE.NAME\", \"id\": \"...\"}", where);
  for (const auto& [key, value] : block.items()) {
    if (key != "to" && key != "id")
      return base::failf("%s: unknown member \"%s\"; it holds \"to\" and \"id\"", where, key);
  }
  auto to = block.find("to");
  auto id = block.find("id");
  if (to == block.end() || !to->is_string()) return base::failf("%s: \"to\" must be the text of an address", where);
  // An empty identifier is refused, as "" stands for no identifier in what recordedId returns.
  if (id == block.end() || !id->is_string() || id->get<std::string>().empty()) {
    return base::failf("%s: \"id\" must be the object's identifier, a text that is not empty", where);
  }
  auto address = parseAddress(to->get<std::string>());
  if (!address) return base::failf("%s: %s", where, address.error().message);
  if (address->mode != Mode::Managed)
    return base::failf("%s: only resources can be imported, not %s", where, address->text());
  return ImportBlock{.to = *address, .id = id->get<std::string>(), .file = file};
}

}  // namespace

// A state that is not an object, or an "id" that is not a text, such as a number, counts as having
// none.
std::string recordedId(const json& state) {
  if (!state.is_object()) return "";
  auto id = state.find("id");
  return id != state.end() && id->is_string() ? id->get<std::string>() : "";
}

base::Result<std::vector<ImportBlock>> parseImports(const json& document, const std::string& file) {
  std::vector<ImportBlock> blocks;
  auto found = document.find(kImport);
  if (found == document.end()) return blocks;
  if (!found->is_array()) return base::failf("%s: \"import\" must be a list of import blocks", file);
  for (std::size_t i = 0; i < found->size(); ++i) {
    auto block = parseBlock((*found)[i], i, file);
    if (!block) return std::unexpected(block.error());
    blocks.push_back(std::move(*block));
  }
  return blocks;
}

base::Result<std::vector<ImportBlock>> parseImportsFile(std::string_view text, const std::string& file) {
  auto document = parseJsonText(text, file);
  if (!document) return std::unexpected(document.error());
  if (!document->is_object())
    return base::failf("%s: an imports file must be a JSON object, as {\"import\": [...]}", file);
  for (const auto& [key, value] : document->items()) {
    // Stricter than parseImports, which passes over other members because a configuration has
    // them.
    if (key != kImport) return base::failf("%s: unknown member \"%s\"; an imports file holds \"import\"", file, key);
  }
  return parseImports(*document, file);
}

base::Result<std::vector<std::string>> checkImports(const Configuration& configuration, const StateFile& state) {
  std::vector<std::string> notes;
  std::map<Address, std::string> byAddress;  // identifier of each block
  // (type, identifier): the address holding it, and whether the state holds it there
  std::map<std::pair<std::string, std::string>, std::pair<Address, bool>> byId;
  for (const auto& entry : state.entries()) {
    if (entry.address.mode != Mode::Managed) continue;
    // The key holds the type too, so one identifier may stand under two types. Entries without an
    // identifier are left out, and the first of two equal ones stays.
    if (auto id = recordedId(entry.state); !id.empty()) byId.try_emplace({entry.address.type, id}, entry.address, true);
  }
  for (const auto& block : configuration.imports) {
    std::string to = block.to.text();
    auto where = base::format("%s: import of %s into %s", block.file, block.id, to);
    if (configuration.find(block.to) == nullptr) {
      return base::failf("%s: the configuration does not declare %s", where, to);
    }
    // Comes before the look at the state, so two blocks for one address are refused even when the
    // state already holds it.
    if (auto [earlier, fresh] = byAddress.emplace(block.to, block.id); !fresh) {
      return base::failf("%s: another import block already brings %s into it", where, earlier->second);
    }
    if (const StateEntry* entry = state.find(block.to)) {
      // Imported already; another identifier means the object was made again since.
      if (auto held = recordedId(entry->state); held != block.id) {
        notes.push_back(base::format("Note: %s: the state %s holds %s with the identifier %s; the block is done", where,
                                     state.path(), to, held));
      }
      continue;
    }
    // One call both claims the identifier and finds who has it. If the state holds 7 as
    // orvant_alert.cpu, a block bringing 7 into orvant_alert.mem meets that address with true; if
    // an earlier block claimed 7 for orvant_alert.cpu, the flag is false and the other message is
    // given.
    auto [holder, fresh] = byId.try_emplace({block.to.type, block.id}, block.to, false);
    if (!fresh) {
      const auto& [address, inState] = holder->second;
      return inState
                 ? base::failf("%s: the state %s already holds %s as %s", where, state.path(), block.id, address.text())
                 : base::failf("%s: another import block already brings it into %s", where, address.text());
    }
  }
  return notes;
}

}  // namespace devhost
