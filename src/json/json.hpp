#pragma once

// The JSON layer: the service's JSON rules in one place.
//
//   json::parse(text)            -> base::Result<json::Node>     order- and number-text-keeping tree
//   json::readDocument(text)     -> base::Result<json::Document> the same as one flat run of tokens
//   json::write(node)            -> std::string                  compact text of a tree
//   json::encode(value)          -> base::Result<std::string>    any value with a JSON form
//   json::decode(text, value)    -> base::Status                 fills `value` in place from a
//                                                                 document; only the readers that
//                                                                 take a tree are given one
//   json::decodeNode(node, value)-> base::Status                 the same from a tree (moved from
//                                                                 when given as an rvalue)
//
// A record is a struct plus a field table beside it, in the struct's namespace:
//
//   struct SearchCondition { std::string Key; std::string Value; std::string MatchingMethod; };
//   constexpr auto jsonFields(json::Tag<SearchCondition>) {
//     return json::fields(json::field("key", &SearchCondition::Key, json::Always),
//                         json::field("value", &SearchCondition::Value, json::Always),
//                         json::field("matchingMethod", &SearchCondition::MatchingMethod, json::Always));
//   }
//
// Fields are written in table order under json::Always, json::OmitEmpty, json::Never or
// json::NullWhenEmpty (always, an empty list or map as null).
// Field kinds: std::string, bool, signed integers, float, double, std::optional<X>,
// std::vector<X>, std::map<std::string, X> (use std::optional around lists and maps that
// may be absent), nested records, json::Node (any JSON, kept as is) and json::Raw (the
// text of a member, decoded later).
//
// Decoding fills in place: a present member replaces the field, an absent one leaves it,
// unknown ones are ignored; names match a key exactly or else without regard to ASCII
// case; null empties an optional, list or map and leaves other fields alone; a value of
// the wrong kind is an error naming the key, after the rest of the record was filled.
//
// Special forms hook in two ways, neither of which touches the generic code:
//   - a member computed from the whole record: json::custom<R>(key, write, read) in the
//     table (record.hpp), for wrappers such as {"customerTags": [...]};
//   - a type with a form of its own: jsonWrite/jsonRead beside it (record.hpp).
//
// Errors read "json: ..." and, for a field, "json: \"outer.inner\": ...".

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "json/codec.hpp"
#include "json/document.hpp"
#include "json/node.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace json {

// Ill-formed UTF-8 reads as U+FFFD; empty, cut short, trailing text and nesting deeper
// than 512 levels are errors.
base::Result<Document> readDocument(std::string_view text);

// The same rules, into a tree.
base::Result<Node> parse(std::string_view text);

// Where the byte at `offset` (from 0) of a text lies, as an editor shows it: line and column
// counted from 1, columns in bytes. What every reader of the project names a fault by.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};
TextPosition positionAt(std::string_view text, std::size_t offset);

std::string write(const Node& node);

namespace detail {
// Every error leaving the layer reads "json: ...".
base::Error finished(base::Error error);
}  // namespace detail

template <class T>
base::Result<std::string> encode(const T& value) {
  Writer writer;
  if (auto written = writer.value(value); !written) return std::unexpected(detail::finished(written.error()));
  return writer.take();
}

namespace detail {
template <Source N, class T>
base::Status decodeFrom(N& node, T& value) {
  if (auto read = Codec<T>::read(node, value); !read) return std::unexpected(finished(read.error()));
  return {};
}
}  // namespace detail

template <class T>
base::Status decodeNode(const Node& node, T& value) {
  return detail::decodeFrom(node, value);
}

// The same from a tree given up: its texts and subtrees move into the value, and what is
// left of the tree is only to be destroyed.
template <class T>
base::Status decodeNode(Node&& node, T& value) {
  return detail::decodeFrom(node, value);
}

// The whole text is read before the value is touched, so a text that is not JSON leaves
// it as it was, and its syntax error is the one reported.
template <class T>
base::Status decode(std::string_view text, T& value) {
  auto document = readDocument(text);
  if (!document) return std::unexpected(document.error());
  Element root = document->root();
  return detail::decodeFrom(root, value);
}

}  // namespace json
