/*
 * Walks a schema and a value side by side and gathers diagnostics instead of stopping at the first
 * problem. Each public entry point over a schema builds a throwaway Validation, whose run descends
 * through checkObject and checkAttribute and back into checkObject for nested blocks.
 * checkAttribute settles unknown, null and computed-only values first, so the count, allowed-value
 * and validator steps after it see only set, known values. The path grows by one step per level
 * and ends up in the diagnostics. validateExactlyOneOf stands apart and looks only at top-level
 * members.
 */
#include "plugin/validate.hpp"

#include <algorithm>
#include <charconv>
#include <exception>

#include "base/format.hpp"

namespace plugin {

namespace {

constexpr std::string_view kRefused = "; the service will refuse it";

// Folds ASCII letters only, whatever the locale: "Ab" matches "aB", while accented letters must
// match byte for byte. Texts of different lengths never match.
bool sameLetters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

bool isAllowed(const std::vector<std::string>& allowed, std::string_view text, bool anyCase) {
  return std::ranges::any_of(allowed,
                             [&](const std::string& one) { return anyCase ? sameLetters(one, text) : one == text; });
}

std::string joinedTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// A text as a message quotes it, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  // Digits for the two halves of an escaped byte.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Taken as unsigned so that UTF-8 bytes from 0x80 up are not negative, which would pass the
  // control character test below; they go out unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The shortest text that reads back as the same double, so 1.0 gives "1" and 0.5 gives "0.5".
// to_chars writes no terminator, hence the string is built up to the returned pointer; 32
// characters hold any double in this form.
std::string numberText(double number) {
  char text[32];
  auto written = std::to_chars(std::begin(text), std::end(text), number);
  return std::string(text, written.ptr);
}

double numberOf(const Value& value) {
  return value.is(Kind::Int) ? static_cast<double>(value.asInt()) : value.asFloat();
}

// Collects the diagnostics of one walk. Meant for a single run, since run moves the collected list
// out.
class Validation {
 public:
  // A planned state holds what the plan computed, which a configuration may not give.
  explicit Validation(bool planned = false) : planned_(planned) {}

  Diagnostics run(const Schema& schema, const Value& config) {
    checkObject(schema, config, {});
    return std::move(diagnostics_);
  }

 private:
  // Goes by the schema's names, not the object's, so that a member left out is still visited: get
  // returns null for it and the required check can fire.
  void checkObject(const Schema& schema, const Value& object, const Path& path) {
    for (const auto& [name, attribute] : schema) checkAttribute(name, attribute, object.get(name), child(path, name));
  }

  void checkAttribute(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    // Must come before anything reads the content, since accessors return zero values for an
    // unknown and a check would then judge those.
    if (value.isUnknown()) return;
    if (value.isNull()) {
      // An explicit null is treated as a member left out. Optional ones end here too, so minItems
      // does not apply to a list that was never given.
      if (attribute.isRequired() && !attribute.hasDefault()) {
        report(attribute.isBlock() ? "missing required block \"%s\"" : "missing required attribute \"%s\"", path);
      }
      return;
    }
    // Tested after null, so leaving a computed attribute out is no error. In a planned state it
    // also ends here, without count, allowed-value or validator checks.
    if (attribute.isComputedOnly()) {
      if (!planned_) report("attribute \"%s\" is computed and cannot be set", path);
      return;
    }
    checkItemCount(attribute, value, path);
    checkAllowed(name, attribute, value, path);
    runValidator(name, attribute, value, path);
    if (const Block* block = attribute.elementBlock()) {
      std::int64_t index = 0;
      for (const auto& instance : value.asList()) {
        // An unknown instance is skipped but still counted, so with an unknown at 0 a mistake in
        // the second instance is reported at index 1.
        if (!instance.isUnknown()) checkObject(block->attributes, instance, child(path, index));
        ++index;
      }
    }
  }

  void checkItemCount(const Attribute& attribute, const Value& value, const Path& path) {
    if (!value.is(Kind::List) && !value.is(Kind::Set)) return;
    auto count = static_cast<std::int64_t>(value.asList().size());
    // A maximum of 0 means no limit. The count includes null and unknown elements.
    if (attribute.maxItems() > 0 && count > attribute.maxItems()) {
      diagnostics_.push_back(error(base::format("attribute \"%s\" takes at most %d items, got %d", pathText(path),
                                                attribute.maxItems(), count),
                                   path));
    }
    // An empty list does reach this test: with a minimum of 1 it reports 0 items.
    if (count < attribute.minItems()) {
      diagnostics_.push_back(error(base::format("attribute \"%s\" needs at least %d items, got %d", pathText(path),
                                                attribute.minItems(), count),
                                   path));
    }
  }

  // Values outside what the schema lists are the service's to refuse; a warning tells it
  // before anything is sent. A sensitive value is not repeated in the message.
  void checkAllowed(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    if (value.is(Kind::Map)) {
      // An empty list of allowed keys permits any key. Only keys are checked for a map, not its
      // values, and their case matters even where the attribute allows any case for values.
      if (attribute.allowedKeys().empty()) return;
      for (const auto& [key, member] : value.asMap()) {
        if (isAllowed(attribute.allowedKeys(), key, false)) continue;
        diagnostics_.push_back(warning(base::format("%s key %s is not one of %s%s", name, quoted(key),
                                                    joinedTexts(attribute.allowedKeys()), kRefused),
                                       child(path, std::string(key))));
      }
      return;
    }
    if (value.is(Kind::List) || value.is(Kind::Set)) {
      // A set's order is the framework's, not the file's: its warnings point at the set.
      bool list = value.is(Kind::List);
      std::int64_t index = 0;
      for (const auto& element : value.asList()) {
        // Null and unknown elements are passed over, yet the index moves on so that later paths
        // keep their true position.
        if (element.isKnown()) checkOne(name, attribute, element, list ? child(path, index) : path);
        ++index;
      }
      return;
    }
    checkOne(name, attribute, value, path);
  }

  // Checks one scalar: texts against the allowed list, numbers against the bounds. Other kinds
  // pass without a warning.
  void checkOne(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    if (value.is(Kind::String)) {
      const auto& allowed = attribute.allowedValues();
      if (allowed.empty() || isAllowed(allowed, value.asString(), attribute.allowsAnyCase())) return;
      std::string what = attribute.isSensitive() ? name : name + " " + quoted(value.asString());
      diagnostics_.push_back(
          warning(base::format("%s is not one of %s%s", what, joinedTexts(allowed), kRefused), path));
      return;
    }
    if (!value.is(Kind::Int) && !value.is(Kind::Float)) return;
    double number = numberOf(value);
    const char* limit = nullptr;
    double bound = 0;
    // Both bounds are inclusive and either may be unset. With a least of 1, the number 1 passes
    // and 0 is reported.
    if (attribute.least() && number < *attribute.least()) {
      limit = "at least";
      bound = *attribute.least();
    } else if (attribute.most() && number > *attribute.most()) {
      limit = "at most";
      bound = *attribute.most();
    } else {
      return;
    }
    // An int is printed from its own digits, because a double cannot hold each one:
    // 9007199254740993 would come out ending in 2.
    std::string text = value.is(Kind::Int) ? std::to_string(value.asInt()) : numberText(number);
    // For "size" set to 0 with a least of 1 this yields "size is 0, but must be at least 1",
    // followed by kRefused; a sensitive attribute yields "size must be at least 1".
    std::string what = attribute.isSensitive() ? name : name + " is " + text + ", but";
    diagnostics_.push_back(warning(base::format("%s must be %s %s%s", what, limit, numberText(bound), kRefused), path));
  }

  void runValidator(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    if (!attribute.validator()) return;
    ValidationResult result;
    try {
      // If the call throws, result is still empty, so the only entry is the one added by the
      // handler. Catching here lets the walk go on to the remaining attributes.
      result = attribute.validator()(value, name);
    } catch (const std::exception& e) {
      result.errors.push_back(base::format("validator of \"%s\" failed: %s", pathText(path), e.what()));
    } catch (...) {
      result.errors.push_back(base::format("validator of \"%s\" failed", pathText(path)));
    }
    for (auto& text : result.warnings) diagnostics_.push_back(warning(std::move(text), path));
    for (auto& text : result.errors) diagnostics_.push_back(error(std::move(text), path));
  }

  // The pattern must hold exactly one %s, which receives the path as text.
  void report(std::string_view pattern, const Path& path) {
    diagnostics_.push_back(error(base::format(pattern, pathText(path)), path));
  }

  bool planned_;
  Diagnostics diagnostics_;
};

}  // namespace

Diagnostics validateConfig(const Schema& schema, const Value& config) { return Validation().run(schema, config); }

Diagnostics validatePlanned(const Schema& schema, const Value& planned) {
  return Validation(true).run(schema, planned);
}

Diagnostics validateExactlyOneOf(const std::vector<std::string>& names, const Value& config) {
  // Without this the error below would take the front of an empty vector.
  if (names.empty()) return {};
  std::vector<std::string> given;
  for (const std::string& name : names) {
    // Names should be distinct, since one listed twice would count twice when given.
    if (!config.get(name).isNull()) given.push_back(name);
  }
  if (given.size() == 1) return {};
  std::string listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names come out as "a", "b" or "c", and two as "a" or "b".
    listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + ("\"" + names[i] + "\"");
  }
  if (given.empty()) return {error(base::format("one of %s must be given", listed), Path{names.front()})};
  // At least two names are given by now, so index 1 exists.
  return {error(base::format("only one of %s may be given", listed), Path{given[1]})};
}

}  // namespace plugin
