#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checks shared by the reader and the writer. Both treat a byte that does not start a
// well-formed sequence as one replacement character, so that one bad byte never swallows
// the good ones after it.
namespace json::utf8 {

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at `at`, or 0 when the byte there
// does not start one (stray continuation bytes, overlong forms, surrogates, values beyond
// U+10FFFF and sequences cut short all count as ill-formed).
std::size_t sequenceLength(std::string_view text, std::size_t at);

// The position of the first byte that does not start a well-formed sequence, or npos.
std::size_t firstInvalid(std::string_view text);

// The text with every ill-formed byte replaced by U+FFFD; `from` is where the first one is.
std::string repaired(std::string_view text, std::size_t from);

// How many bytes, from `at`, where no well-formed sequence starts, one U+FFFD stands for
// under the rule of maximal subparts: the longest start of a sequence found there, or the
// byte alone. The protocol's answers have always been repaired so.
std::size_t maximalSubpart(std::string_view text, std::size_t at);

}  // namespace json::utf8
