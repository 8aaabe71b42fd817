#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/node.hpp"
#include "json/writer.hpp"

// How each kind of field value is written and read. Every codec reads in place and treats
// null as "leave the value as it was", except those that can hold absence (optionals), lists
// and maps (null empties them: an answer that says "none" must not leave old elements) and
// those that hold any JSON at all (Node, Raw). A codec's `empty` is what "omitted when empty" tests.
//
// The codecs that hold texts or subtrees read from a `const Node` when the tree is kept, and
// from a `Node` when the caller gives the tree up: texts and subtrees then move into the
// value instead of being copied. The rules are the same either way.
namespace json {

// A tree a codec reads from: kept (const) or given up.
template <class N>
concept NodeSource = std::same_as<std::remove_const_t<N>, Node>;

namespace detail {

// The node's text, moved out when the tree is given up.
template <NodeSource N>
decltype(auto) takeString(N& node) {
  if constexpr (std::is_const_v<N>) {
    return node.string();
  } else {
    return std::move(node.string());
  }
}

}  // namespace detail

// The compact JSON text of a value as it arrived, for a member whose decoding is left to
// the caller. An empty text means the member was absent; null arrives as "null".
struct Raw {
  std::string text;
};

namespace detail {

base::Status wrongKind(std::string_view expected, const Node& got);
base::Result<std::int64_t> wholeNumber(const Node& node, std::int64_t min, std::int64_t max);
base::Status readNumber(const Node& node, float& value);
base::Status readNumber(const Node& node, double& value);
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
  template <NodeSource N>
  static base::Status read(N& node, std::string& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::String) return detail::wrongKind("a string", node);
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
  static base::Status read(const Node& node, bool& value) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::Bool) return detail::wrongKind("a boolean", node);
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
  static base::Status read(const Node& node, T& value) {
    if (node.isNull()) return {};
    auto whole = detail::wholeNumber(node, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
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
  static base::Status read(const Node& node, T& value) {
    if (node.isNull()) return {};
    return detail::readNumber(node, value);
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
  template <NodeSource N>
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
  template <NodeSource N>
  static base::Status read(N& node, std::vector<T>& items) {
    if (node.isNull()) {
      items.clear();
      return {};
    }
    if (node.kind() != Node::Kind::Array) return detail::wrongKind("an array", node);
    std::vector<T> fresh;
    fresh.reserve(node.items().size());
    base::Status first;
    for (auto& item : node.items()) {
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
  template <NodeSource N>
  static base::Status read(N& node, std::map<std::string, T>& entries) {
    if (node.isNull()) {
      entries.clear();
      return {};
    }
    if (node.kind() != Node::Kind::Object) return detail::wrongKind("an object", node);
    std::map<std::string, T> fresh;
    base::Status first;
    for (auto& member : node.members()) {
      T value{};
      detail::keepFirst(first, Codec<T>::read(member.value, value));
      if constexpr (std::is_const_v<N>) {
        fresh.insert_or_assign(member.key, std::move(value));
      } else {
        fresh.insert_or_assign(std::move(member.key), std::move(value));
      }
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
  template <NodeSource N>
  static base::Status read(N& node, Node& value) {
    if constexpr (std::is_const_v<N>) {
      value = node;
    } else {
      value = std::move(node);
    }
    return {};
  }
  static bool empty(const Node& value) { return value.isNull(); }
};

template <>
struct Codec<Raw> {
  static base::Status write(Writer& writer, const Raw& raw) { return detail::writeRaw(writer, raw); }
  static base::Status read(const Node& node, Raw& raw) {
    Writer text;
    text.node(node);
    raw.text = text.take();
    return {};
  }
  static bool empty(const Raw& raw) { return raw.text.empty(); }
};

}  // namespace json
