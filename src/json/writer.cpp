/*
 * Appends JSON text to a single string, with one flag, afterValue_, deciding whether the next
 * value or key needs a comma. Strings are scanned for runs of plain bytes, and whatever stops a
 * run is escaped, replaced or kept; floats are split into shortest digits and an exponent, then
 * laid out in plain or exponent form. No stack of open containers is kept, so pairing the begin
 * and end calls and writing a key before each object value is up to the caller. A float is refused
 * only after its comma is written, so the text is complete only if every status was a success.
 */
#include "json/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/utf8.hpp"

namespace json {

namespace {

// Escapes of the bytes below 0x80; an empty entry means the byte stands for itself.
constexpr std::array<std::string_view, 128> asciiEscapes = [] {
  std::array<std::string_view, 128> table{};
  constexpr std::array<std::string_view, 32> controls = {"\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004",
                                                         "\\u0005", "\\u0006", "\\u0007", "\\u0008", "\\t",
                                                         "\\n",     "\\u000b", "\\u000c", "\\r",     "\\u000e",
                                                         "\\u000f", "\\u0010", "\\u0011", "\\u0012", "\\u0013",
                                                         "\\u0014", "\\u0015", "\\u0016", "\\u0017", "\\u0018",
                                                         "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d",
                                                         "\\u001e", "\\u001f"};
  for (std::size_t i = 0; i < controls.size(); ++i) table[i] = controls[i];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  table['<'] = "\\u003c";
  table['>'] = "\\u003e";
  table['&'] = "\\u0026";
  return table;
}();

// The line and paragraph separators end a line in script code that embeds the JSON.
std::string_view separatorEscape(std::string_view sequence) {
  if (sequence == "\xE2\x80\xA8") return "\\u2028";
  if (sequence == "\xE2\x80\xA9") return "\\u2029";
  // Empty tells appendEscaped to keep the sequence unchanged.
  return {};
}

// Runs of plain bytes are copied at once.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = detail::isPlainByte(static_cast<char>(byte));
  return table;
}();
// A byte that stops the scan but has no escape would be written raw, and one with an escape that
// the scan takes for plain would be passed over.
static_assert(
    [] {
      for (std::size_t byte = 0; byte < asciiEscapes.size(); ++byte) {
        if (asciiEscapes[byte].empty() != plainBytes[byte]) return false;
      }
      return true;
    }(),
    "the escapes and the plain bytes disagree");

// The end of the run of plain bytes that starts at `at`.
std::size_t plainRunEnd(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  // Sixteen at a time: as signed bytes, the controls and every byte from 0x80 up are below
  // 0x20, so one comparison finds both.
  const __m128i below = _mm_set1_epi8(0x20);
  // The bound keeps each load inside the text; the last bytes, fewer than sixteen, are left to the
  // loop below.
  for (; at + 16 <= text.size(); at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    __m128i special = _mm_cmplt_epi8(block, below);
    for (char escaped : detail::escapedAscii) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8(escaped)));
    }
    // Bit i of the mask stands for byte i of the block, so the lowest set bit is the first special
    // byte: a mask of 0b1000 gives at + 3.
    if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(special)); mask != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (at < text.size() && plainBytes[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

void appendEscaped(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plainFrom = 0;
  std::size_t at = 0;
  while (true) {
    at = plainRunEnd(text, at);
    if (at == text.size()) break;
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::string_view replacement;
    if (byte < 0x80) {
      replacement = asciiEscapes[byte];
    } else if (length = utf8::sequenceLength(text, at); length == 0) {
      replacement = utf8::replacementCharacter;
      // Step over the bad byte alone; a length of 0 would never advance.
      length = 1;
    } else {
      replacement = separatorEscape(text.substr(at, length));
    }
    if (!replacement.empty()) {
      out.append(text, plainFrom, at - plainFrom);
      out += replacement;
      plainFrom = at + length;
    }
    at += length;
  }
  out.append(text, plainFrom, at - plainFrom);
  out += '"';
}

// Exponent notation only for magnitudes below 1e-6 or from 1e21 up, compared in the
// value's own width.
bool needsExponent(float magnitude) { return magnitude < 1e-6f || magnitude >= 1e21f; }
bool needsExponent(double magnitude) { return magnitude < 1e-6 || magnitude >= 1e21; }

// The shortest digits that read back to the same value, and the decimal exponent of the
// first of them: 0.00125 is {"125", -3}.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

template <class F>
Decimal shortestDecimal(F value) {
  std::array<char, 64> buffer;
  // Without a precision, to_chars gives the shortest round-trip digits: 0.00125 comes out as
  // 1.25e-03, which the steps below turn into "125" and -3. The value must be finite, since the
  // parsing relies on an 'e' being there.
  auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view text(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  Decimal decimal;
  if (text.front() == '-') {
    decimal.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') decimal.digits += c;
  }
  std::string_view exponent = text.substr(e + 1);
  // from_chars takes a minus sign but not a plus.
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), decimal.exponent);
  return decimal;
}

// 1.5e-7, 1e+21: the sign always, the exponent without leading zeros.
void appendExponentForm(std::string& out, const Decimal& decimal) {
  out += decimal.digits.front();
  if (decimal.digits.size() > 1) {
    out += '.';
    out.append(decimal.digits, 1);
  }
  out += decimal.exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(decimal.exponent));
}

// Laid out from the shortest digits, so that large values end in zeros rather than in the
// binary value's exact expansion (1e20f is 100000000000000000000, not 100000002004087734272).
void appendPlainForm(std::string& out, const Decimal& decimal) {
  if (decimal.exponent < 0) {
    out += "0.";
    // For {"125", -3} this adds two zeros, giving 0.00125.
    out.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
    out += decimal.digits;
    return;
  }
  // The number of digits before the point. {"15", 3} has 4, so two zeros are added for 1500;
  // {"12345", 2} has 3, which gives 123.45.
  auto whole = static_cast<std::size_t>(decimal.exponent) + 1;
  if (decimal.digits.size() <= whole) {
    out += decimal.digits;
    out.append(whole - decimal.digits.size(), '0');
    return;
  }
  out.append(decimal.digits, 0, whole);
  out += '.';
  out.append(decimal.digits, whole);
}

template <class F>
void appendShortest(std::string& out, F value) {
  // Zero is below 1e-6 and would otherwise be written as 0e+0. Negative zero compares equal to 0
  // too, so its sign has to come from signbit.
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  Decimal decimal = shortestDecimal(value);
  if (decimal.negative) out += '-';
  if (needsExponent(std::abs(value))) {
    appendExponentForm(out, decimal);
  } else {
    appendPlainForm(out, decimal);
  }
}

template <class F>
base::Status appendFloat(std::string& out, F value) {
  if (std::isnan(value)) return base::fail("cannot write NaN as JSON");
  if (std::isinf(value)) return base::fail(value > 0 ? "cannot write +Inf as JSON" : "cannot write -Inf as JSON");
  appendShortest(out, value);
  return {};
}

}  // namespace

// The flag is false at the start, after an opening bracket and after a key, the places where no
// comma may stand.
void Writer::separate() {
  if (afterValue_) out_ += ',';
}

void Writer::null() {
  separate();
  out_ += "null";
  afterValue_ = true;
}

void Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  afterValue_ = true;
}

void Writer::integer(std::int64_t value) {
  separate();
  // The longest value, the lowest 64-bit integer, takes 20 characters.
  std::array<char, 24> buffer;
  auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out_.append(buffer.data(), written.ptr);
  afterValue_ = true;
}

base::Status Writer::number(float value) {
  separate();
  afterValue_ = true;
  return appendFloat(out_, value);
}

base::Status Writer::number(double value) {
  separate();
  afterValue_ = true;
  return appendFloat(out_, value);
}

void Writer::string(std::string_view text) {
  separate();
  appendEscaped(out_, text);
  afterValue_ = true;
}

// Recurses once per level of nesting. A number's text is copied as the node holds it, without
// passing through the float layout.
void Writer::node(const Node& value) {
  switch (value.kind()) {
    case Node::Kind::Null: null(); break;
    case Node::Kind::Bool: boolean(value.boolean()); break;
    case Node::Kind::Number:
      separate();
      out_ += value.numberText();
      afterValue_ = true;
      break;
    case Node::Kind::String: string(value.string()); break;
    case Node::Kind::Array:
      beginArray();
      for (const auto& item : value.items()) node(item);
      endArray();
      break;
    case Node::Kind::Object:
      beginObject();
      for (const auto& member : value.members()) {
        key(member.key);
        node(member.value);
      }
      endObject();
      break;
  }
}

void Writer::beginObject() {
  separate();
  out_ += '{';
  afterValue_ = false;
}

void Writer::key(std::string_view name) {
  separate();
  appendEscaped(out_, name);
  out_ += ':';
  // The value that follows belongs to this key, so it must not be preceded by a comma.
  afterValue_ = false;
}

// The name is copied unchecked: a quote, backslash or control in it would break the output, so it
// must consist of plain bytes.
void Writer::plainKey(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += "\":";
  afterValue_ = false;
}

void Writer::endObject() {
  out_ += '}';
  // The closed object is itself a value in its container, even when empty, so what follows it gets
  // a comma.
  afterValue_ = true;
}

void Writer::beginArray() {
  separate();
  out_ += '[';
  afterValue_ = false;
}

void Writer::endArray() {
  // No comma is written before the bracket, as separate() runs only ahead of a value or key: [1,2]
  // closes straight after the 2.
  out_ += ']';
  afterValue_ = true;
}

}  // namespace json
