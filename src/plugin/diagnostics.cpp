/*
 * Builds diagnostics and the attribute paths they carry. A walk keeps its place as a chain of
 * Trail links, which becomes a Path when one is asked for and readable text through pathText.
 */
#include "plugin/diagnostics.hpp"

#include <algorithm>
#include <iterator>

namespace plugin {

std::string pathText(const Path& path) {
  std::string text;
  for (const auto& step : path) {
    if (const auto* name = std::get_if<std::string>(&step)) {
      // A name that opens the text gets no dot and an index never takes one: {"a", 2, "b"} gives
      // a[2].b.
      if (!text.empty()) text += '.';
      text += *name;
    } else {
      text += "[" + std::to_string(std::get<std::int64_t>(step)) + "]";
    }
  }
  return text;
}

Path child(const Path& path, PathStep step) {
  Path longer = path;
  longer.push_back(std::move(step));
  return longer;
}

// Links lead only upwards, so one pass counts the steps and a second fills them in from the back.
// The top link has no parent and adds no step: for top, "section", 0 the depth is 2, steps[1]
// becomes 0, then steps[0] "section".
Path Trail::path() const {
  std::size_t depth = 0;
  for (const Trail* link = this; link->parent_ != nullptr; link = link->parent_) ++depth;
  Path steps(depth);
  for (const Trail* link = this; link->parent_ != nullptr; link = link->parent_) {
    if (link->isIndex_) {
      steps[--depth] = link->index_;
    } else {
      // Copied, so that the path may outlive the text the link views.
      steps[--depth] = std::string(link->name_);
    }
  }
  return steps;
}

Diagnostic error(std::string summary, std::optional<Path> attribute, std::string detail) {
  return {Severity::Error, std::move(summary), std::move(detail), std::move(attribute)};
}

Diagnostic warning(std::string summary, std::optional<Path> attribute, std::string detail) {
  return {Severity::Warning, std::move(summary), std::move(detail), std::move(attribute)};
}

bool hasErrors(const Diagnostics& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });
}

void append(Diagnostics& to, Diagnostics more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::string_view causeName(base::Cause cause) {
  switch (cause) {
    case base::Cause::AccessRefused: return "access_refused";
    case base::Cause::Conflict: return "conflict";
    case base::Cause::Unreachable: return "unreachable";
    case base::Cause::CertificateRefused: return "certificate_refused";
    case base::Cause::Unknown: break;
  }
  return {};
}

}  // namespace plugin
