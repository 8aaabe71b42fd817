/*
 * Expands message patterns in one pass from left to right: formatArgs copies plain text and hands
 * each verb, with the next unused argument, to appendArg, which writes the value or a visible
 * marker. Arguments left over at the end are ignored.
 */
#include "base/format.hpp"

namespace base {

namespace {

void appendArg(std::string& out, char verb, const FormatArg* arg) {
  if (arg != nullptr) {
    if (verb == 's' && std::holds_alternative<std::string_view>(*arg)) {
      out += std::get<std::string_view>(*arg);
      return;
    }
    if (verb == 'd' && std::holds_alternative<std::int64_t>(*arg)) {
      out += std::to_string(std::get<std::int64_t>(*arg));
      return;
    }
    if (verb == 'v' && std::holds_alternative<const std::vector<std::string>*>(*arg)) {
      out += '[';
      bool first = true;
      for (const auto& item : *std::get<const std::vector<std::string>*>(*arg)) {
        if (!first) out += ' ';
        out += item;
        first = false;
      }
      out += ']';
      return;
    }
  }
  // Reached when the arguments ran out or the sort does not fit: "%d" given a text yields "%!d".
  out += "%!";
  out += verb;
}

}  // namespace

std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // A '%' that ends the pattern has no verb, so it is copied as it stands.
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    char verb = pattern[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // A mismatched verb still uses up its argument, so later verbs keep theirs.
    const FormatArg* arg = next != args.end() ? &*next++ : nullptr;
    appendArg(out, verb, arg);
  }
  return out;
}

}  // namespace base
