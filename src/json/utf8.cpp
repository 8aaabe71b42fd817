/*
 * Classifies a lead byte first, getting the sequence's length and the range allowed for its second
 * byte; the strict length check and the maximal-subpart measure both work from that. firstInvalid
 * and repaired walk the text with the strict check, and the result of the first is the starting
 * point of the second. Where a function takes `at`, it must be below text.size(), since the byte
 * there is read unchecked.
 */
#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace json::utf8 {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The allowed range of the second byte after a given lead byte: the narrower ranges after
// E0, ED, F0 and F4 are what rule out overlong forms, surrogates and values past U+10FFFF.
struct Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

Lead leadOf(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  // Continuation bytes, and C0 and C1, which could lead only overlong forms.
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  // E0 and ED must be tested before this, or they would get the full range.
  if (byte < 0xF0) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte < 0xF4) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::size_t sequenceLength(std::string_view text, std::size_t at) {
  Lead lead = leadOf(static_cast<unsigned char>(text[at]));
  if (lead.length <= 1) return lead.length;
  if (at + lead.length > text.size()) return 0;
  auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lead.secondLow || second > lead.secondHigh) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return lead.length;
}

std::size_t firstInvalid(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Most of any answer is ASCII: sixteen bytes are checked at once while none has its high
    // bit.
    while (at + 2 * sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t words[2];
      std::memcpy(words, text.data() + at, sizeof words);
      if (((words[0] | words[1]) & 0x8080808080808080u) != 0) break;
      at += sizeof words;
    }
    // The wide loop can stop exactly at the end, where there is no text[at] to read.
    if (at == text.size()) break;
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = sequenceLength(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

std::string repaired(std::string_view text, std::size_t from) {
  std::string out;
  out.reserve(text.size() + 16);
  // With npos the whole text is copied and the loop never runs.
  out.append(text.substr(0, from));
  std::size_t at = from;
  while (at < text.size()) {
    std::size_t length = sequenceLength(text, at);
    if (length == 0) {
      out.append(replacementCharacter);
      // One byte only, so E2 82 41 becomes two replacement characters and then A.
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

// E2 82 41 gives 2; ED A0 80 gives 1, because A0 is above the 9F allowed after ED.
std::size_t maximalSubpart(std::string_view text, std::size_t at) {
  Lead lead = leadOf(static_cast<unsigned char>(text[at]));
  if (lead.length <= 1 || at + 1 >= text.size()) return 1;
  auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lead.secondLow || second > lead.secondHigh) return 1;
  std::size_t length = 2;
  while (length < lead.length && at + length < text.size() &&
         isContinuation(static_cast<unsigned char>(text[at + length]))) {
    ++length;
  }
  return length;
}

}  // namespace json::utf8
