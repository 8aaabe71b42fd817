#include "json/document.hpp"

#include <utility>

namespace json {

Element Document::root() const { return Element(this, 0); }

Node Element::toNode() const {
  switch (kind()) {
    case Node::Kind::Null: return Node();
    case Node::Kind::Bool: return Node::boolean(boolean());
    case Node::Kind::Number: return Node::number(std::string(numberText()));
    case Node::Kind::String: return Node::string(std::string(string()));
    case Node::Kind::Array: {
      Node::Array items;
      items.reserve(this->items().size());
      for (Element item : this->items()) items.push_back(item.toNode());
      return Node::array(std::move(items));
    }
    case Node::Kind::Object: {
      Node::Object members;
      members.reserve(this->members().size());
      for (auto [key, value] : this->members()) members.push_back(json::Member{std::string(key), value.toNode()});
      return Node::object(std::move(members));
    }
  }
  return Node();
}

char* DocumentBuilder::readInPlace(std::string_view text) {
  if (text.size() > maxSize) {
    error_ = tooLarge;
    return nullptr;
  }
  std::string& copy = document_.texts_;
  copy.reserve(text.size() + 16);
  copy.assign(text);
  copy.append(16, '\0');
  // A guess that spares most texts a regrowth of the tokens: an exported, indented text
  // takes about a dozen bytes per token.
  document_.tokens_.reserve(text.size() / 8 + 1);
  inPlace_ = true;
  return copy.data();
}

bool DocumentBuilder::open(Node::Kind kind) {
  if (open_.size() >= maxDepth) {
    error_ = "json: nesting deeper than 512 levels";
    return false;
  }
  // Counts in the parent, so it comes before the push; after it, the container would count itself.
  counted();
  open_.push_back({.token = document_.tokens_.size()});
  document_.tokens_.push_back(Document::Token::of(kind, 0, 0));
  return true;
}

bool DocumentBuilder::close() {
  Document::Token& container = document_.tokens_[open_.back().token];
  std::size_t inside = document_.tokens_.size() - open_.back().token - 1;
  if (inside > maxSize) {
    error_ = tooLarge;
    return false;
  }
  container = Document::Token::of(container.kind(), open_.back().count, inside);
  open_.pop_back();
  return true;
}

}  // namespace json
