#pragma once

// Attribute paths and the diagnostics that every call returns.
//
//   Path{"section", 0, "row", 1, "name"}   a string names an attribute or a map key, an
//                                          integer an element of a list or set
//   pathText(path)                         "section[0].row[1].name", for messages, as plans
//                                          write it
//   error(summary, path) / warning(...)    one diagnostic
//   hasErrors(diagnostics)                 whether the call failed
//
// Diagnostics that the framework writes name attributes and kinds, never values, so that a
// sensitive value cannot leak through them; the one exception, validation's warning of a
// value outside the allowed ones, quotes the value unless its attribute is sensitive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace plugin {

using PathStep = std::variant<std::string, std::int64_t>;
using Path = std::vector<PathStep>;

std::string pathText(const Path& path);

// The path one step further down.
Path child(const Path& path, PathStep step);

// Where a walk over a value is, one link per level on the walker's own stack. It is made
// into a Path only where a diagnostic or an unknown value needs one, so that walking a large
// state copies no path. A name is viewed, not copied: it must outlive the link (a schema's
// attribute name, a map key of the value walked).
class Trail {
 public:
  Trail() = default;  // the top
  Trail(const Trail& parent, std::string_view name) : parent_(&parent), name_(name) {}
  Trail(const Trail& parent, std::int64_t index) : parent_(&parent), index_(index), isIndex_(true) {}
  Trail(const Trail&) = delete;
  Trail& operator=(const Trail&) = delete;

  Path path() const;

 private:
  const Trail* parent_ = nullptr;
  std::string_view name_;
  std::int64_t index_ = 0;
  bool isIndex_ = false;
};

enum class Severity { Error, Warning };

struct Diagnostic {
  Severity severity = Severity::Error;
  std::string summary;
  std::string detail;
  std::optional<Path> attribute;
  // An error after a request to the remote side whose outcome is not known: what the call
  // asked for may have been done all the same (a failed create may have made its object).
  bool mayHaveTakenEffect = false;
  // What the failure says about the setup (a refused token, an unreachable address, ...),
  // for the host to name once when many failures share it.
  base::Cause cause = base::Cause::Unknown;
};

// The protocol's name of a cause ("access_refused", ...); empty for an unknown one.
std::string_view causeName(base::Cause cause);

using Diagnostics = std::vector<Diagnostic>;

Diagnostic error(std::string summary, std::optional<Path> attribute = std::nullopt, std::string detail = {});
Diagnostic warning(std::string summary, std::optional<Path> attribute = std::nullopt, std::string detail = {});

bool hasErrors(const Diagnostics& diagnostics);

// Appends the second list to the first.
void append(Diagnostics& to, Diagnostics more);

}  // namespace plugin
