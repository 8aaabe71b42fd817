#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace base {

// One argument of a message pattern: a text (%s), a whole number (%d) or a sequence of
// texts (%v, written "[a b c]").
using FormatArg = std::variant<std::string_view, std::int64_t, const std::vector<std::string>*>;

std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args);

namespace detail {
template <class T>
FormatArg toFormatArg(const T& value) {
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return &value;
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
    return static_cast<std::int64_t>(value);
  } else {
    return std::string_view(value);
  }
}
}  // namespace detail

// Fills a message pattern of the service's message tables: "%s" takes a text, "%d" a whole
// number, "%v" a list of texts, "%%" is a percent sign. A verb that meets an argument of
// another sort, or no argument, is written as "%!" and the verb, so that a slip shows in
// the message instead of crashing.
template <class... Args>
std::string format(std::string_view pattern, const Args&... args) {
  return formatArgs(pattern, {detail::toFormatArg(args)...});
}

}  // namespace base
