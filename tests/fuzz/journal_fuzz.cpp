// The development host's journal as the state writes it, then damaged. The input is a
// program of changes (put, remove, intend, take the changes as a record) and, in its last
// three bytes, a damage: none, one bit flipped, or the journal cut at a byte. Undamaged,
// the journal must read as the changes made; cut, as the records before the cut (a torn
// tail); with any one bit flipped, it must be refused, as a damaged record says something
// else than was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "devhost/state.hpp"
#include "fuzz/state_files.hpp"

namespace {

using fuzz::entriesOf;
using fuzz::folder;
using fuzz::write;

using devhost::Address;

// A few names, so that changes meet the same objects again; a byte of text in states and
// planned names, so that records differ in more than their names.
Address addressOf(std::uint8_t byte) {
  return {(byte & 0x10) != 0 ? devhost::Mode::Data : devhost::Mode::Managed, "test_thing",
          "n" + std::to_string(byte % 6)};
}

struct Journal {
  std::string bytes;
  std::vector<std::size_t> ends;      // where each record ends
  std::vector<std::string> readings;  // what the state holds after each record; [0] before any
};

Journal journalOf(std::string_view program) {
  Journal journal;
  devhost::StateFile file;
  journal.readings.push_back(entriesOf(file));
  auto append = [&](const std::string& record) {
    journal.bytes += record;
    journal.ends.push_back(journal.bytes.size());
    journal.readings.push_back(entriesOf(file));
  };
  // What is put or removed is in memory until taken: the reading after a record is that of
  // the file only when nothing is left untaken.
  auto take = [&] {
    if (auto changes = file.takeChanges()) append(changes->record);
  };
  for (std::size_t at = 0; at + 1 < program.size(); at += 2) {
    auto operation = static_cast<std::uint8_t>(program[at]);
    auto operand = static_cast<std::uint8_t>(program[at + 1]);
    Address address = addressOf(operand);
    switch (operation % 4) {
      case 0:
        file.put({.address = address, .state = {{"id", std::string(1, static_cast<char>('a' + operation % 26))}}});
        break;
      case 1: file.remove(address); break;
      case 2: take(); break;
      case 3:
        take();
        if (address.mode == devhost::Mode::Managed) {
          std::string record = file.intend({address, std::string(1, static_cast<char>('A' + operation % 26))});
          append(record);
        }
        break;
    }
  }
  take();
  return journal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Journal journal = journalOf(input.substr(0, size - 3));
  auto kind = static_cast<std::uint8_t>(input[size - 3]) % 3;
  std::size_t where = static_cast<std::uint8_t>(input[size - 2]) * 256u + static_cast<std::uint8_t>(input[size - 1]);
  if (journal.bytes.empty()) kind = 0;

  std::string damaged = journal.bytes;
  std::string expected = journal.readings.back();
  bool refused = false;
  if (kind == 1) {
    std::size_t bit = where % (damaged.size() * 8);
    damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
    refused = true;
  } else if (kind == 2) {
    std::size_t cut = where % (damaged.size() + 1);
    damaged.resize(cut);
    std::size_t whole = 0;
    while (whole < journal.ends.size() && journal.ends[whole] <= cut) ++whole;
    expected = journal.readings[whole];
  }

  std::filesystem::path state = folder() / "state.json";
  std::filesystem::remove_all(state);
  write(folder() / "state.json.journal", damaged);
  auto read = devhost::StateFile::read(state.string());
  if (refused) {
    if (read) std::abort();
    return 0;
  }
  if (!read || entriesOf(*read) != expected) std::abort();
  // Folded into the file, it reads the same.
  auto loaded = devhost::StateFile::load(state.string());
  if (!loaded || entriesOf(*loaded) != expected) std::abort();
  auto again = devhost::StateFile::read(state.string());
  if (!again || entriesOf(*again) != expected) std::abort();
  return 0;
}
