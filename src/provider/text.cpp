/*
 * Trims UTF-8 text and changes its case one code point at a time, with utf8proc doing the
 * decoding, encoding and case mapping. Both trimText and mapEach step through the text with
 * decodeAt, which reports an invalid byte as one unit of length 1, so their loops move forward on
 * any input.
 */
#include "provider/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace provider {

namespace {

// The characters Unicode counts as white space.
constexpr std::array<utf8proc_int32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool isWhiteSpace(utf8proc_int32_t c) {
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end();
}

struct Decoded {
  utf8proc_int32_t codepoint;  // -1 for a byte that starts no valid sequence
  std::size_t length;
};

Decoded decodeAt(std::string_view text, std::size_t at) {
  utf8proc_int32_t c = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                            static_cast<utf8proc_ssize_t>(text.size() - at), &c);
  if (n <= 0) return {-1, 1};
  return {c, static_cast<std::size_t>(n)};
}

template <class Map>
std::string mapEach(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [c, length] = decodeAt(text, at);
    if (c < 0) {
      out += text[at];
    } else {
      // Four bytes hold the longest UTF-8 sequence. A mapped character may take more or fewer
      // bytes than its source, so the reserve above is only an estimate.
      utf8proc_uint8_t buffer[4];
      auto n = utf8proc_encode_char(map(c), buffer);
      out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    at += length;
  }
  return out;
}

}  // namespace

std::string trimText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decodeAt(text, begin);
    if (c < 0 || !isWhiteSpace(c)) break;
    begin += length;
  }
  // Walk forward to find where the trailing white space starts: UTF-8 cannot be decoded
  // backwards reliably when invalid bytes are mixed in.
  std::size_t end = begin;
  // In "a b  " the end moves to 1 after the a, to 3 after the b and stays there, which keeps "a
  // b". Text that is all white space leaves begin and end at its size and gives an empty string.
  for (std::size_t at = begin; at < text.size();) {
    auto [c, length] = decodeAt(text, at);
    at += length;
    if (c < 0 || !isWhiteSpace(c)) end = at;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string lowerText(std::string_view text) { return mapEach(text, utf8proc_tolower); }

std::string upperText(std::string_view text) { return mapEach(text, utf8proc_toupper); }

}  // namespace provider
