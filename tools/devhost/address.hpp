#pragma once

#include <compare>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace devhost {

// Whether an object is managed (created, changed and destroyed) or only read.
enum class Mode { Managed, Data };

// Where an object lives in the configuration and the state: "orvant_alert.cpu", or
// "data.orvant_default_user_group.g" for a data source.
struct Address {
  Mode mode = Mode::Managed;
  std::string type{};
  std::string name{};

  std::string text() const;
  friend auto operator<=>(const Address&, const Address&) = default;
};

// A type or object name: a letter or '_', then letters, digits, '_' and '-'.
bool isValidName(std::string_view name);

// "TYPE.NAME" or "data.TYPE.NAME".
base::Result<Address> parseAddress(std::string_view text);

}  // namespace devhost
