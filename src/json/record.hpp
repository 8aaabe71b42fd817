#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/error.hpp"
#include "json/codec.hpp"
#include "json/node.hpp"
#include "json/writer.hpp"

namespace json {

// When a field is written. Every field listed is read whenever its member is present.
enum class Emit {
  Always,         // even when empty: "", false, 0, null for an absent value, [] and {} for present empty ones
  OmitEmpty,      // left out when empty (see isEmpty); a present optional text is written even when ""
  Never,          // read, but never written
  NullWhenEmpty,  // always, but an empty list or map as null, for services that take [] as a value
};
inline constexpr Emit Always = Emit::Always;
inline constexpr Emit OmitEmpty = Emit::OmitEmpty;
inline constexpr Emit Never = Emit::Never;
inline constexpr Emit NullWhenEmpty = Emit::NullWhenEmpty;

// Names the record whose field table jsonFields returns; it carries the record's namespace
// into the lookup, so that tables live beside their structs.
template <class T>
struct Tag {};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Emit emit;

  bool skips(const R& record) const { return emit == Never || (emit == OmitEmpty && isEmpty(record.*member)); }
  base::Status write(Writer& writer, const R& record) const {
    if (emit == NullWhenEmpty && isEmpty(record.*member)) {
      writer.null();
      return {};
    }
    return writer.value(record.*member);
  }
  // Null `value`: no member matched; the field keeps what it had.
  template <Source N>
  base::Status read(N* value, R& record) const {
    if (value == nullptr) return {};
    return Codec<M>::read(*value, record.*member);
  }
};

// A member whose JSON form is computed from the whole record, for the service's wrapped
// forms: `write` puts out the member's value and `read` gets the member's value, or null
// when the member is absent, so that absence can mean something too. Always written.
template <class R>
struct Custom {
  using Write = base::Status (*)(Writer&, const R&);
  using Read = base::Status (*)(const Node*, R&);

  std::string_view key;
  Write writeValue;
  Read readValue;

  bool skips(const R&) const { return false; }
  base::Status write(Writer& writer, const R& record) const { return writeValue(writer, record); }
  template <Source N>
  base::Status read(N* value, R& record) const {
    if (value == nullptr) return readValue(nullptr, record);
    return detail::withTree(*value, [&](const Node& tree) { return readValue(&tree, record); });
  }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, Emit emit) {
  return {key, member, emit};
}

template <class R>
constexpr Custom<R> custom(std::string_view key, typename Custom<R>::Write write, typename Custom<R>::Read read) {
  return {key, write, read};
}

// A record's field table, in the order the fields are written.
template <class... F>
constexpr std::tuple<F...> fields(F... entries) {
  return {entries...};
}

// A record: a type whose namespace declares `constexpr auto jsonFields(json::Tag<T>)`.
template <class T>
concept Record = requires {
  jsonFields(Tag<T>{});
};

// A type with a JSON form of its own: its namespace declares
//   base::Status jsonWrite(json::Writer&, const T&);
//   base::Status jsonRead(const json::Node&, T&);   // given null as well
// It wins over a field table, and is always written.
template <class T>
concept OwnForm = requires(Writer& writer, const T& value, const Node& node, T& into) {
  { jsonWrite(writer, value) } -> std::same_as<base::Status>;
  { jsonRead(node, into) } -> std::same_as<base::Status>;
};

namespace detail {

// The index of the field a member fills: the key equal to the name, else the first key
// equal to it without regard to case, else keys.size(). The key at `likely`, the caller's
// guess, is tried first; a guess at or past the end tries none.
std::size_t fieldFor(std::span<const std::string_view> keys, std::string_view name, std::size_t likely);

// Puts the key in front of the message's path: "json: \"outer.inner\": ...".
base::Error located(std::string_view key, base::Error error);

}  // namespace detail

template <OwnForm T>
struct Codec<T> {
  static base::Status write(Writer& writer, const T& value) { return jsonWrite(writer, value); }
  template <Source N>
  static base::Status read(N& node, T& value) {
    return detail::withTree(node, [&](const Node& tree) { return jsonRead(tree, value); });
  }
};

template <Record T>
requires(!OwnForm<T>) struct Codec<T> {
  static constexpr auto table = jsonFields(Tag<T>{});
  static constexpr std::size_t count = std::tuple_size_v<decltype(table)>;
  static constexpr auto keys = std::apply(
      [](const auto&... entry) { return std::array<std::string_view, sizeof...(entry)>{entry.key...}; }, table);
  static_assert(std::ranges::all_of(keys, detail::isPlainText), "a key of the table needs escapes");
  static constexpr auto tableOrder = [] {
    std::array<std::size_t, count> order{};
    for (std::size_t place = 0; place < count; ++place) order[place] = place;
    return order;
  }();

  static base::Status write(Writer& writer, const T& record) {
    writer.beginObject();
    base::Status failed;
    // Stops at the first field that cannot be written.
    std::apply([&](const auto&... entry) { (void)(writeMember(writer, record, entry, failed) && ...); }, table);
    if (!failed) return failed;
    writer.endObject();
    return {};
  }

  // Members are taken in document order, so of two that fill the same field the later wins.
  template <Source N>
  static base::Status read(N& node, T& record) {
    if (node.isNull()) return {};
    if (node.kind() != Node::Kind::Object) return detail::wrongKind("an object", node.kind());
    std::array<bool, count> seen{};
    base::Status first;
    // The objects of one list tend to give their members in one order, which need not be
    // the table's: the field found at each place of the last object read is tried first.
    static thread_local constinit std::array<std::size_t, count> lastOrder = tableOrder;
    std::size_t place = 0;
    for (auto&& member : node.members()) {
      std::size_t likely = place < count ? lastOrder[place] : count;
      std::size_t index = detail::fieldFor(keys, member.key, likely);
      if (place < count) lastOrder[place] = index;
      ++place;
      if (index == count) continue;
      seen[index] = true;
      detail::keepFirst(first, readers<N>[index](&member.value, record));
    }
    for (std::size_t index = 0; index < count; ++index) {
      if (!seen[index]) detail::keepFirst(first, readers<N>[index](nullptr, record));
    }
    return first;
  }

 private:
  // False when the field cannot be written, with `failed` saying why.
  template <class F>
  static bool writeMember(Writer& writer, const T& record, const F& entry, base::Status& failed) {
    if (entry.skips(record)) return true;
    writer.plainKey(entry.key);
    if (auto written = entry.write(writer, record); !written) {
      failed = std::unexpected(detail::located(entry.key, written.error()));
      return false;
    }
    return true;
  }

  template <class N, std::size_t I>
  static base::Status readOne(N* value, T& record) {
    base::Status result = std::get<I>(table).read(value, record);
    if (!result) return std::unexpected(detail::located(keys[I], result.error()));
    return result;
  }

  // One reader per field, indexed like the table, so that finding a field's reader costs the
  // same for the last of many fields as for the first.
  template <class N>
  using Reader = base::Status (*)(N*, T&);
  template <class N>
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader<N>, count>{&readOne<N, I>...};
  }
  (std::make_index_sequence<count>{});
};

}  // namespace json
