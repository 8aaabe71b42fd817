#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/document.hpp"
#include "json/node.hpp"
#include "json/writer.hpp"

// How each kind of field value is written and read. Every codec reads in place and treats
// null as "leave the value as it was", except those that can hold absence (optionals), lists
// and maps (null empties them: an answer that says "none" must not leave old elements) and
// those that hold any JSON at all (Node, Raw). A codec's `empty` is what "omitted when empty" tests.
//
// Codecs read from a source: a tree that is kept (`const Node`), a tree that the caller
// gives up (`Node`: texts and subtrees then move into the value instead of being copied),
// or an element of a document read from text, which builds no tree at all. The rules are
// written once, against what the three have in common.
namespace json {

template <class N>
concept Source = std::same_as<std::remove_const_t<N>, Node> || std::same_as<std::remove_const_t<N>, Element>;

namespace detail {

// The source's text, moved out when the tree is given up.
template <Source N>
decltype(auto) takeString(N& node) {
  if constexpr (std::same_as<N, Node>) {
    return std::move(node.string());
  } else {
    return node.string();
  }
}

// A member's name, moved out when the tree is given up.
template <Source N, class M>
std::string takeKey(M& member) {
  if constexpr (std::same_as<N, Node>) {
    return std::move(member.key);
  } else {
    return std::string(member.key);
  }
}

// Calls `read` with the source as a tree, for the readers written for one: an element is
// built into a tree first.
template <Source N, class Read>
base::Status withTree(N& node, Read&& read) {
  if constexpr (std::same_as<std::remove_const_t<N>, Element>) {
    const Node tree = node.toNode();
    return read(tree);
  } else {
    return read(node);
  }
}

}  // namespace detail

// The compact JSON text of a value as it arrived, for a member whose decoding is left to
// the caller. An empty text means the member was absent; null arrives as "null".
struct Raw {
  std::string text;
};

// The values a 32-bit float holds, as messages name them.
inline constexpr std::string_view kFloatRange = "-3.4028235e38 to 3.4028235e38";

namespace detail {

base::Status wrongKind(std::string_view expected, Node::Kind got);
// From the text of a number.
base::Result<std::int64_t> wholeNumber(std::string_view text, std::int64_t min, std::int64_t max);
base::Status readNumber(std::string_view text, float& value);
base::Status readNumber(std::string_view text, double& value);
base::Status writeRaw(Writer& writer, const Raw& raw);

// The first failure wins; the ones after it are dropped, while decoding goes on so that the
// rest of the value is still filled.
inline void keepFirst(base::Status& first, base::Status next) {
  if (first && !next) first = std::move(next);
}

template <class T>
inline constexpr bool isListOrMap = false;
template <class T>
inline constexpr bool isListOrMap<std::vector<T>> = true;
template <class T>
inline constexpr bool isListOrMap<std::map<std::string, T>> = true;

}  // namespace detail

template <class T>
bool isEmpty(const T& value) {
  if constexpr (requires { Codec<T>::empty(value); }) {
    return Codec<T>::empty(value);
  } else {
    return false;  // records and types with a form of their own are always written
  }
}

template <>
struct Codec<std::string> {
  static base::Status write(Writer& writer, const std::string& value) {
    writer.string(value);
    return {};
  }
  template <Source N>
  static base::Status read(N& node, std::string& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::String) return detail::wrongKind("a string", node.kind());
    value = detail::takeString(node);
    return {};
  }
  static bool empty(const std::string& value) { return value.empty(); }
};

template <>
struct Codec<bool> {
  static base::Status write(Writer& writer, bool value) {
    writer.boolean(value);
    return {};
  }
  template <Source N>
  static base::Status read(N& node, bool& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::Bool) return detail::wrongKind("a boolean", node.kind());
    value = node.boolean();
    return {};
  }
  static bool empty(bool value) { return !value; }
};

template <std::signed_integral T>
struct Codec<T> {
  static base::Status write(Writer& writer, T value) {
    writer.integer(value);
    return {};
  }
  template <Source N>
  static base::Status read(N& node, T& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::Number) return detail::wrongKind("a number", node.kind());
    auto whole = detail::wholeNumber(node.numberText(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!whole) return std::unexpected(whole.error());
    value = static_cast<T>(*whole);
    return {};
  }
  static bool empty(T value) { return value == 0; }
};

template <std::floating_point T>
requires std::same_as<T, float> || std::same_as<T, double>
struct Codec<T> {
  static base::Status write(Writer& writer, T value) { return writer.number(value); }
  template <Source N>
  static base::Status read(N& node, T& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::Number) return detail::wrongKind("a number", node.kind());
    return detail::readNumber(node.numberText(), value);
  }
  static bool empty(T value) { return value == 0; }
};

template <class T>
struct Codec<std::optional<T>> {
  static base::Status write(Writer& writer, const std::optional<T>& value) {
    if (!value) {
      writer.null();
      return {};
    }
    return writer.value(*value);
  }
  // A present value is read in place, so an optional record merges like one held by value.
  template <Source N>
  static base::Status read(N& node, std::optional<T>& value) {
    if (node.isNull()) {
      value.reset();
      return {};
    }
    if (!value) value.emplace();
    return Codec<T>::read(node, *value);
  }
  // An optional text or number is empty only when absent; a list or map also when it has
  // no entries.
  static bool empty(const std::optional<T>& value) {
    if constexpr (detail::isListOrMap<T>) {
      return !value || value->empty();
    } else {
      return !value;
    }
  }
};

// A list read from JSON replaces the list as a whole, elements included; null empties it.
template <class T>
struct Codec<std::vector<T>> {
  static base::Status write(Writer& writer, const std::vector<T>& items) {
    writer.beginArray();
    for (const auto& item : items) {
      if (auto written = writer.value(item); !written) return written;
    }
    writer.endArray();
    return {};
  }
  template <Source N>
  static base::Status read(N& node, std::vector<T>& items) {
    if (node.isNull()) {
      items.clear();
      return {};
    }
    if (node.kind() != Node::Kind::Array) return detail::wrongKind("an array", node.kind());
    std::vector<T> fresh;
    fresh.reserve(node.items().size());
    base::Status first;
    for (auto&& item : node.items()) {
      detail::keepFirst(first, Codec<T>::read(item, fresh.emplace_back()));
    }
    items = std::move(fresh);
    return first;
  }
  static bool empty(const std::vector<T>& items) { return items.empty(); }
};

// std::map keeps its keys in byte order, which is the order they are written in.
template <class T>
struct Codec<std::map<std::string, T>> {
  static base::Status write(Writer& writer, const std::map<std::string, T>& entries) {
    writer.beginObject();
    for (const auto& [key, value] : entries) {
      writer.key(key);
      if (auto written = writer.value(value); !written) return written;
    }
    writer.endObject();
    return {};
  }
  template <Source N>
  static base::Status read(N& node, std::map<std::string, T>& entries) {
    if (node.isNull()) {
      entries.clear();
      return {};
    }
    if (node.kind() != Node::Kind::Object) return detail::wrongKind("an object", node.kind());
    std::map<std::string, T> fresh;
    base::Status first;
    for (auto&& member : node.members()) {
      T value{};
      detail::keepFirst(first, Codec<T>::read(member.value, value));
      fresh.insert_or_assign(detail::takeKey<N>(member), std::move(value));
    }
    entries = std::move(fresh);
    return first;
  }
  static bool empty(const std::map<std::string, T>& entries) { return entries.empty(); }
};

template <>
struct Codec<Node> {
  static base::Status write(Writer& writer, const Node& value) {
    writer.node(value);
    return {};
  }
  template <Source N>
  static base::Status read(N& node, Node& value) {
    if constexpr (std::same_as<N, Node>) {
      value = std::move(node);
    } else if constexpr (std::same_as<std::remove_const_t<N>, Element>) {
      value = node.toNode();
    } else {
      value = node;
    }
    return {};
  }
  static bool empty(const Node& value) { return value.isNull(); }
};

template <>
struct Codec<Raw> {
  static base::Status write(Writer& writer, const Raw& raw) { return detail::writeRaw(writer, raw); }
  template <Source N>
  static base::Status read(N& node, Raw& raw) {
    return detail::withTree(node, [&](const Node& tree) {
      Writer text;
      text.node(tree);
      raw.text = text.take();
      return base::Status();
    });
  }
  static bool empty(const Raw& raw) { return raw.text.empty(); }
};

}  // namespace json
