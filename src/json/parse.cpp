#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Lengths of strings and numbers as the reader hands them over: with its default 32-bit
// type, one past 4 GiB would be cut short.
#define RAPIDJSON_NO_SIZETYPEDEFINE
namespace rapidjson {
using SizeType = std::size_t;
}  // namespace rapidjson
// Exported texts are indented: white space is skipped, and strings are scanned, sixteen
// bytes at a time where the processor can.
#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json.hpp"
#include "json/utf8.hpp"

namespace json {

namespace {

// Numbers come as their text; the reader still checks their form and refuses most of those
// past the double range, and the loop over containers is its own, so that nesting costs no
// stack of ours and is bounded by the document builder alone.
// Strings are decoded within the copy of the text that the document keeps, so that they are
// copied nowhere else.
constexpr unsigned readerFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseInsituFlag;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view beyondDouble = "number beyond the range of a double";
constexpr std::string_view controlInString = "invalid escape or control character in a string";

std::string_view describe(rapidjson::ParseErrorCode code) {
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return "unexpected end of input; expected a value";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "unexpected text after the value";
    case rapidjson::kParseErrorValueInvalid: return "invalid value";
    case rapidjson::kParseErrorObjectMissName: return "expected a member name";
    case rapidjson::kParseErrorObjectMissColon: return "expected ':' after a member name";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return "expected ',' or '}' after a member";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return "expected ',' or ']' after an element";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "expected four hex digits after \\u";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "a high surrogate escape without its low one";
    case rapidjson::kParseErrorStringEscapeInvalid: return controlInString;
    case rapidjson::kParseErrorStringMissQuotationMark: return "unexpected end of input in a string";
    case rapidjson::kParseErrorNumberTooBig: return beyondDouble;
    case rapidjson::kParseErrorNumberMissFraction: return "expected a digit after the decimal point";
    case rapidjson::kParseErrorNumberMissExponent: return "expected a digit in the exponent";
    default: return "syntax error";
  }
}

// Names the line and column, never the text around them: an answer may carry a secret.
std::unexpected<base::Error> parseError(std::string_view text, std::size_t offset, std::string_view what) {
  TextPosition at = positionAt(text, offset);
  return base::failf("json: parse error at line %d, column %d: %s", at.line, at.column, what);
}

// The power of ten of the first significant digit of a well-formed number other than zero:
// what tells a value past the largest double from one below the smallest.
std::int64_t leadingPower(std::string_view number) {
  constexpr std::string_view digits = "0123456789";
  std::size_t at = number.starts_with('-') ? 1 : 0;
  std::size_t integerEnd = std::min(number.find_first_not_of(digits, at), number.size());
  std::int64_t power = 0;
  if (number[at] != '0') {
    power = static_cast<std::int64_t>(integerEnd - at) - 1;
  } else if (integerEnd < number.size() && number[integerEnd] == '.') {
    std::size_t firstSignificant = number.find_first_not_of('0', integerEnd + 1);
    power = -static_cast<std::int64_t>(firstSignificant - integerEnd);
  }
  std::size_t e = number.find_first_of("eE");
  if (e == std::string_view::npos) return power;
  bool negative = number[e + 1] == '-';
  std::int64_t exponent = 0;
  for (std::size_t i = e + 1; i < number.size(); ++i) {
    if (number[i] >= '0' && number[i] <= '9' && exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
  }
  return negative ? power - exponent : power + exponent;
}

// A record must never meet a number that reads as infinity. One that reads as zero or a
// subnormal is fine, as it is for every JSON reader.
bool beyondDoubleRange(std::string_view number) {
  // Only an exponent or hundreds of digits reach the limit: most numbers skip the conversion.
  if (number.size() < 300 && number.find_first_of("eE") == std::string_view::npos) return false;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc::result_out_of_range && leadingPower(number) > 0;
}

// The input has been repaired before it is read, so ill-formed UTF-8 in a string read can
// only come from an escape \uDC00 to \uDFFF that follows no high surrogate.
bool holdsLoneSurrogate(std::string_view text) {
  for (std::size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  }
  return false;
}

// Whether a string of the text may read as a lone low surrogate: only an escape \uDC00 to
// \uDFFF can make one, so a text without "\ud" or "\uD" spares every string the check.
bool mayEscapeSurrogates(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  }
  return false;
}

// The control characters 1A to 1F, which the reader's sixteen-byte scan of a string lets
// through; the shorter scan before it, and the reader outside strings, refuse them.
bool isControlTheScanMisses(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x1A && byte <= 0x1F;
}

// Whether a string of the text may hold such a character raw. It is allowed nowhere in a
// text, so a text without one spares every string the check, and the look costs a fraction
// of the reading: sixteen bytes at a time where the processor can.
bool mayHoldControlsTheScanMisses(std::string_view text) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x1A);
  const __m128i span = _mm_set1_epi8(0x1F - 0x1A);
  for (; at + 16 <= text.size(); at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    __m128i offset = _mm_sub_epi8(bytes, low);
    // In the range exactly when the offset, taken unsigned, is at most the span.
    __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
    if (_mm_movemask_epi8(within) != 0) return true;
  }
#endif
  return std::ranges::any_of(text.substr(at), isControlTheScanMisses);
}

// The offset just past the string whose opening quote is at `open`.
std::size_t stringEnd(std::string_view text, std::size_t open) {
  std::size_t at = open + 1;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  return std::min(at + 1, text.size());
}

// Passes the reader's events on to the document builder, with the checks that the reader
// leaves out. Texts arrive where they lie in the reader's copy of `source`, which begins at
// `copy`: a string's decoded text starts just after its opening quote, a number where it
// stood.
class Events : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Events> {
 public:
  Events(DocumentBuilder& builder, std::string_view source, const char* copy, bool checkSurrogates, bool checkControls)
      : builder_(builder),
        source_(source),
        copy_(copy),
        checkSurrogates_(checkSurrogates),
        checkControls_(checkControls) {}

  bool Null() { return builder_.null(); }
  bool Bool(bool value) { return builder_.boolean(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    if (beyondDoubleRange({text, length})) return refuse(beyondDouble, offsetOf(text));
    return builder_.number({text, length});
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return passes(text, length) && builder_.string({text, length});
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    return passes(text, length) && builder_.key({text, length});
  }
  bool StartObject() { return builder_.startObject(); }
  bool EndObject(rapidjson::SizeType) { return builder_.endObject(); }
  bool StartArray() { return builder_.startArray(); }
  bool EndArray(rapidjson::SizeType) { return builder_.endArray(); }

  // Why an event was refused, when it was not the builder that refused it.
  std::string_view refusal() const { return refusal_; }
  std::size_t refusedAt() const { return refusedAt_; }

 private:
  static constexpr std::string_view loneSurrogate = "a low surrogate escape without its high one";

  std::size_t offsetOf(const char* text) const { return static_cast<std::size_t>(text - copy_); }

  bool refuse(std::string_view what, std::size_t offset) {
    refusal_ = what;
    refusedAt_ = offset;
    return false;
  }

  // The checks the reader leaves out of a string or member name; false once it is refused.
  bool passes(const char* text, rapidjson::SizeType length) {
    if (auto control = checkControls_ ? rawControlIn(text) : std::nullopt) return refuse(controlInString, *control);
    if (checkSurrogates_ && holdsLoneSurrogate({text, length})) return refuseString(text);
    return true;
  }

  // Placed where the reader stands once the string is read: past its closing quote.
  bool refuseString(const char* text) { return refuse(loneSurrogate, stringEnd(source_, offsetOf(text) - 1)); }

  // Where the source of the string whose decoded text starts at `text` holds raw one of the
  // control characters the reader's scan misses, if it does: the reader places its refusals
  // of the others at the character.
  std::optional<std::size_t> rawControlIn(const char* text) const {
    std::size_t start = offsetOf(text);
    std::string_view raw = source_.substr(start, stringEnd(source_, start - 1) - 1 - start);
    auto control = std::ranges::find_if(raw, isControlTheScanMisses);
    if (control == raw.end()) return std::nullopt;
    return start + static_cast<std::size_t>(control - raw.begin());
  }

  DocumentBuilder& builder_;
  std::string_view source_;
  const char* copy_;
  bool checkSurrogates_;
  bool checkControls_;
  std::string_view refusal_;
  std::size_t refusedAt_ = 0;
};

}  // namespace

base::Result<Document> readDocument(std::string_view text) {
  // Ill-formed UTF-8 reads as replacement characters. The copy is made only when there is
  // something to fix.
  std::string repaired;
  if (auto bad = utf8::firstInvalid(text); bad != std::string_view::npos) {
    repaired = utf8::repaired(text, bad);
    text = repaired;
  }
  std::size_t start = text.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;

  DocumentBuilder builder;
  std::string_view source = text.substr(start);
  char* copy = builder.readInPlace(source);
  if (copy == nullptr) return base::fail(builder.error());
  rapidjson::InsituStringStream stream(copy);
  Events events(builder, source, copy, mayEscapeSurrogates(text), mayHoldControlsTheScanMisses(source));
  rapidjson::Reader reader;
  try {
    if (rapidjson::ParseResult read = reader.Parse<readerFlags>(stream, events); read.IsError()) {
      if (!builder.error().empty()) return base::fail(builder.error());
      if (!events.refusal().empty()) return parseError(text, start + events.refusedAt(), events.refusal());
      return parseError(text, start + read.Offset(), describe(read.Code()));
    }
  } catch (const std::exception& error) {  // out of memory for a string or a container
    return base::fail(std::string("json: ") + error.what());
  }
  // The reader takes a NUL byte outside a string for the end of the input.
  if (start + stream.Tell() != text.size()) return parseError(text, start + stream.Tell(), "unexpected NUL byte");
  return builder.take();
}

TextPosition positionAt(std::string_view text, std::size_t offset) {
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  std::size_t lineStart = before.rfind('\n');
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return {lines + 1, before.size() - lineStart + 1};
}

base::Result<Node> parse(std::string_view text) {
  auto document = readDocument(text);
  if (!document) return std::unexpected(document.error());
  return document->root().toNode();
}

}  // namespace json
