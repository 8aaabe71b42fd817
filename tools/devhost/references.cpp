/*
 * Finds "${...}" references in the texts of a JSON body and either lists them or puts values in
 * their place. Both uses walk the body with the same recursive function and split each text into
 * literal and reference pieces. Listing gathers every mistake, while substitution stops at the
 * first error. Variables are read from the environment; other references go to the lookup the
 * caller passes in. Substitution also returns the paths of unknown and sensitive values, and the
 * path tests at the end compare a path with such a list.
 */
#include "devhost/references.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "host/lines.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr std::string_view kOpen = "${";
constexpr std::string_view kEscapedOpen = "$${";
constexpr std::string_view kDataStep = "data";
constexpr std::string_view kVariableStep = "var";
constexpr std::string_view kVariablePrefix = "PLINTHAR_VAR_";

// A text split into literal parts and references.
struct Piece {
  // Stays empty in a piece that holds a reference.
  std::string literal;
  std::optional<Reference> reference;
};

// The whole step must be a number: "12" gives 12, while "", "1x", "-1" and a number too large for
// 64 bits give nothing.
std::optional<std::int64_t> indexOf(std::string_view step) {
  std::int64_t index = 0;
  auto [end, failure] = std::from_chars(step.data(), step.data() + step.size(), index);
  if (failure != std::errc() || end != step.data() + step.size() || step.empty() || index < 0) return std::nullopt;
  return index;
}

base::Result<Reference> parseReference(std::string_view inner) {
  auto malformed = [&] {
    return base::failf("\"${%s}\" is not a reference of the form ${TYPE.NAME.ATTRIBUTE}", inner);
  };
  auto steps = host::splitOn(inner, '.');
  Reference reference;
  reference.text = inner;
  if (!steps.empty() && steps[0] == kVariableStep) {
    if (steps.size() != 2 || !isValidName(steps[1])) {
      return base::failf("\"${%s}\" is not a variable of the form ${var.NAME}", inner);
    }
    reference.variable = steps[1];
    return reference;
  }
  std::size_t first = 0;
  // A data reference needs a fourth step. "data.a.b" is therefore read as type "data", name "a",
  // attribute "b", whereas "data.a.b.c" is attribute "c" of the data source "b" of type "a".
  if (steps.size() > 3 && steps[0] == kDataStep) {
    reference.target.mode = Mode::Data;
    first = 1;
  }
  if (steps.size() < first + 3) return malformed();
  for (std::size_t i = first; i < first + 3; ++i) {
    if (!isValidName(steps[i])) return malformed();
  }
  reference.target.type = steps[first];
  reference.target.name = steps[first + 1];
  reference.path = json::array({std::string(steps[first + 2])});
  // Steps after the attribute lead deeper into its value: "t.n.rows.0.name" gives the path
  // ["rows", 0, "name"].
  for (std::size_t i = first + 3; i < steps.size(); ++i) {
    if (auto index = indexOf(steps[i])) {
      reference.path.push_back(*index);
    } else if (isValidName(steps[i])) {
      reference.path.push_back(std::string(steps[i]));
    } else {
      return malformed();
    }
  }
  return reference;
}

// A text split into literal parts and references, with every malformed reference in it.
struct Pieces {
  std::vector<Piece> pieces;
  std::vector<std::string> mistakes;
};

Pieces piecesOf(std::string_view text) {
  // There is always a last piece for literal characters to go to, hence the empty one at the start
  // and after each reference. The empty ones are erased at the end, so a text that is nothing but
  // one reference comes out as exactly one piece, which substitute() relies on.
  Pieces found{.pieces = std::vector<Piece>(1), .mistakes = {}};
  auto& pieces = found.pieces;
  while (!text.empty()) {
    // All three characters are consumed together, so the "${" inside the escape does not open a
    // reference: "$${x}" becomes the literal "${x}".
    if (text.starts_with(kEscapedOpen)) {
      pieces.back().literal += kOpen;
      text.remove_prefix(kEscapedOpen.size());
    } else if (text.starts_with(kOpen)) {
      auto close = text.find('}');
      // Without a closing brace the end of the reference is unknown, so the rest of the text is
      // not split any further.
      if (close == std::string_view::npos) {
        found.mistakes.push_back(base::format("\"%s\" is not closed by \"}\"", text));
        break;
      }
      if (auto reference = parseReference(text.substr(kOpen.size(), close - kOpen.size()))) {
        pieces.push_back({"", std::move(*reference)});
        pieces.emplace_back();
      } else {
        // Splitting goes on behind the closing brace, so later mistakes in the same text are found
        // too.
        found.mistakes.push_back(reference.error().message);
      }
      text.remove_prefix(close + 1);
    } else {
      pieces.back().literal += text.front();
      text.remove_prefix(1);
    }
  }
  std::erase_if(pieces, [](const Piece& piece) { return !piece.reference && piece.literal.empty(); });
  return found;
}

bool holdsReference(const std::vector<Piece>& pieces) {
  return std::ranges::any_of(pieces, [](const Piece& piece) { return piece.reference.has_value(); });
}

json extended(const json& path, const json& step) {
  json longer = path;
  longer.push_back(step);
  return longer;
}

base::Status failAt(const json& at, const base::Error& error) {
  return base::failf("attribute \"%s\": %s", pathText(at), error.message);
}

// Calls `onText` for every text of the body with its path; the first error ends the walk.
template <class OnText>
base::Status forEachText(const json& value, const json& at, OnText& onText) {
  // Only values are passed on; a reference written in an object's key is not seen.
  if (value.is_string()) return onText(value.get_ref<const std::string&>(), at);
  if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto done = forEachText(value[i], extended(at, i), onText); !done) return done;
    }
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (auto done = forEachText(member, extended(at, key), onText); !done) return done;
    }
  }
  return {};
}

// The path must exist in root, because operator[] on a mutable object would insert a missing key.
json& memberAt(json& root, const json& path) {
  json* place = &root;
  for (const auto& step : path) {
    place = step.is_string() ? &(*place)[step.get<std::string>()] : &(*place)[step.get<std::size_t>()];
  }
  return *place;
}

// Numbers and booleans are written as in JSON, so 5 becomes "5" and true becomes "true". Null,
// lists and maps are errors.
base::Result<std::string> asText(const Reference& reference, const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  if (value.is_null()) return base::failf("${%s} is not set, so it cannot be part of a text", reference.text);
  return base::failf("${%s} is a %s, which cannot be part of a text; write the reference alone", reference.text,
                     value.is_array() ? "list" : "map");
}

// Variables never reach the lookup. Their values are always known and always count as sensitive.
base::Result<Resolution> resolve(const Reference& reference, const Lookup& lookup) {
  if (!reference.isVariable()) return lookup(reference);
  auto value = variableValue(reference);
  if (!value) return std::unexpected(value.error());
  return Resolution{.known = true, .value = std::move(*value), .sensitive = true};
}

// The size is compared first because std::equal reads as many steps from path as prefix has. An
// empty prefix matches every path.
bool startsWith(const json& path, const json& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

std::string pathText(const json& path) {
  std::string text;
  // As the plan writes it: "section[0].row[0].name".
  for (const auto& step : path) {
    if (!step.is_string()) {
      text += "[" + step.dump() + "]";
      continue;
    }
    if (!text.empty()) text += '.';
    text += step.get<std::string>();
  }
  return text;
}

// A variable set to an empty text counts as set; only a missing one is an error.
base::Result<std::string> variableValue(const Reference& reference) {
  std::string name = std::string(kVariablePrefix) + reference.variable;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return base::failf("variable \"%s\" is not set; give its value in the environment variable %s", reference.variable,
                       name);
  }
  return std::string(value);
}

ReferenceScan scanReferences(const json& body) {
  ReferenceScan scan;
  auto collect = [&](const std::string& text, const json& at) -> base::Status {
    auto found = piecesOf(text);
    for (auto& mistake : found.mistakes) scan.mistakes.push_back({at, std::move(mistake)});
    for (auto& piece : found.pieces) {
      if (piece.reference) scan.uses.push_back({at, std::move(*piece.reference)});
    }
    return {};
  };
  // The status needs no check: collect always succeeds, so the walk reaches every text.
  forEachText(body, json::array(), collect);
  return scan;
}

base::Result<Substituted> substitute(const json& body, const Lookup& lookup) {
  // Starts as a copy, so values without references stay as they are. The walk reads body while the
  // changes go to the copy, which keeps the iteration undisturbed and the paths valid.
  Substituted result{.config = body};
  auto replace = [&](const std::string& text, const json& at) -> base::Status {
    auto found = piecesOf(text);
    if (!found.mistakes.empty()) return failAt(at, base::Error{found.mistakes.front()});
    const auto* pieces = &found.pieces;
    if (!holdsReference(*pieces)) {
      std::string literal = pieces->empty() ? "" : pieces->front().literal;
      if (literal != text) memberAt(result.config, at) = literal;  // it held an escaped "$${"
      return {};
    }
    // A reference standing alone keeps the type of its value, so a list stays a list and 5 stays a
    // number. With other pieces around it the result is a text: "n-${t.n.size}" with size 5 gives
    // "n-5".
    bool whole = pieces->size() == 1;
    bool known = true;
    bool sensitive = false;
    json value;
    std::string joined;
    for (const auto& piece : *pieces) {
      if (!piece.reference) {
        joined += piece.literal;
        continue;
      }
      auto resolved = resolve(*piece.reference, lookup);
      if (!resolved) return failAt(at, resolved.error());
      sensitive = sensitive || resolved->sensitive;
      if (!resolved->known) {
        // One unknown part makes the whole text unknown, but the loop goes on so that errors and
        // sensitivity of the later references still count.
        known = false;
      } else if (whole) {
        value = resolved->value;
      } else {
        auto part = asText(*piece.reference, resolved->value);
        if (!part) return failAt(at, part.error());
        joined += *part;
      }
    }
    if (sensitive) result.sensitive.push_back(at);
    if (!known) result.unknown.push_back(at);
    // An unknown value is stored as null; only its path in result.unknown tells it from a value
    // that really is null.
    memberAt(result.config, at) = !known ? json() : whole ? value : json(joined);
    return {};
  };
  if (auto done = forEachText(body, json::array(), replace); !done) return std::unexpected(done.error());
  return result;
}

// Matches in both directions: with ["a", 0] listed, ["a"] touches it because it contains it, and
// ["a", 0, "b"] because it lies inside. ["a", 1] does not.
bool touches(const json& paths, const json& path) {
  return std::ranges::any_of(paths, [&](const json& p) { return startsWith(path, p) || startsWith(p, path); });
}

// Matches in one direction only: with ["a", 0] listed, ["a", 0, "b"] lies within, but the
// enclosing ["a"] does not.
bool liesWithin(const json& paths, const json& path) {
  return std::ranges::any_of(paths, [&](const json& p) { return startsWith(path, p); });
}

}  // namespace devhost
