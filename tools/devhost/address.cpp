/*
 * Turns object addresses into text and back, and decides which names they may hold. Address::text
 * and parseAddress mirror each other, with the prefix "data." marking a data source.
 */
#include "devhost/address.hpp"

#include <cctype>

namespace devhost {

namespace {

constexpr std::string_view kDataPrefix = "data.";

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

}  // namespace

std::string Address::text() const {
  std::string prefix = mode == Mode::Data ? std::string(kDataPrefix) : "";
  return prefix + type + "." + name;
}

bool isValidName(std::string_view name) {
  if (name.empty() || !isNameStart(name.front())) return false;
  for (char c : name) {
    if (!isNamePart(c)) return false;
  }
  return true;
}

base::Result<Address> parseAddress(std::string_view text) {
  Address address;
  std::string_view rest = text;
  if (rest.starts_with(kDataPrefix)) {
    address.mode = Mode::Data;
    rest.remove_prefix(kDataPrefix.size());
  }
  // The prefix is gone by now, so "data.x.y" gives type x and name y, while "data.x" has no dot
  // left and fails. A second dot fails too, as isValidName refuses it in the name.
  auto dot = rest.find('.');
  if (dot == std::string_view::npos || !isValidName(rest.substr(0, dot)) || !isValidName(rest.substr(dot + 1))) {
    return base::failf("\"%s\" is not an address of the form TYPE.NAME", text);
  }
  address.type = rest.substr(0, dot);
  address.name = rest.substr(dot + 1);
  return address;
}

}  // namespace devhost
