#include <charconv>
#include <cmath>
#include <concepts>
#include <system_error>

#include "json/json.hpp"

namespace json {

namespace {

bool hasFractionOrExponent(std::string_view text) { return text.find_first_of(".eE") != std::string_view::npos; }

// from_chars reports an underflow to zero like an overflow. The reader already refuses
// numbers beyond the double range, so a text that still reads as a double of magnitude 1
// or more is too large for the field, and anything else is a tiny value that rounds to zero.
template <class F>
base::Status readRounded(std::string_view text, F& value) {
  F parsed{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc::result_out_of_range) {
    double wide = 0;
    auto widened = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (widened.ec == std::errc() && std::abs(wide) >= 1) {
      if constexpr (std::same_as<F, float>) {
        return base::failf("number %s is beyond the range of a 32-bit float, %s", text, kFloatRange);
      }
      return base::failf("number %s is out of range", text);
    }
    parsed = text.starts_with('-') ? -F(0) : F(0);
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return base::failf("cannot read number %s", text);
  }
  value = parsed;
  return {};
}

}  // namespace

namespace detail {

base::Status wrongKind(std::string_view expected, Node::Kind got) {
  return base::failf("expected %s, got %s", expected, kindName(got));
}

base::Result<std::int64_t> wholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
  if (hasFractionOrExponent(text)) return base::failf("expected a whole number, got %s", text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range || (error == std::errc() && (value < min || value > max))) {
    return base::failf("number %s is out of range", text);
  }
  if (error != std::errc() || end != text.data() + text.size()) return base::failf("cannot read number %s", text);
  return value;
}

// Straight from the decimal text to the field's width: through double first, a value
// near the midpoint of two floats can round twice and land on the wrong one.
base::Status readNumber(std::string_view text, float& value) { return readRounded(text, value); }

base::Status readNumber(std::string_view text, double& value) { return readRounded(text, value); }

base::Status writeRaw(Writer& writer, const Raw& raw) {
  if (raw.text.empty()) {
    writer.null();
    return {};
  }
  // Checked and put into compact form, so that a hand-made text cannot break the output.
  auto node = parse(raw.text);
  if (!node) return std::unexpected(node.error());
  writer.node(*node);
  return {};
}

std::size_t fieldFor(std::span<const std::string_view> keys, std::string_view name, std::size_t likely) {
  if (likely < keys.size() && keys[likely] == name) return likely;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (equalFold(keys[i], name)) return i;
  }
  return keys.size();
}

base::Error located(std::string_view key, base::Error error) {
  std::string_view message = error.message;
  if (message.starts_with("json: ")) message.remove_prefix(6);
  std::string out = "json: \"";
  out += key;
  if (message.starts_with('"')) {
    out += '.';
    message.remove_prefix(1);
  } else {
    out += "\": ";
  }
  out += message;
  return {std::move(out)};
}

base::Error finished(base::Error error) {
  if (!error.message.starts_with("json: ")) error.message.insert(0, "json: ");
  return error;
}

}  // namespace detail

std::string write(const Node& node) {
  Writer writer;
  writer.node(node);
  return writer.take();
}

}  // namespace json
