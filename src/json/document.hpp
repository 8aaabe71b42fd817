#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/node.hpp"

namespace json {

class Element;
struct ElementMember;

// A text as the reader left it: one flat run of tokens in document order and one buffer
// holding every string, member name and number text. Reading a record from it allocates
// nothing per value, and giving it up frees two blocks, where a tree of nodes frees one
// per container and per long text. Its elements are views into it and live no longer.
class Document {
 public:
  Document() : tokens_(1) {}  // null

  Element root() const;

 private:
  friend class Element;
  friend class DocumentBuilder;

  // Two 32-bit halves, the kind in the top bits of the second: a large text holds about one
  // token per dozen bytes, so their size is most of a document's.
  struct Token {
    // A string, member name or number: where its text starts in texts_. A container: the
    // number of its items or members. A boolean: its value.
    std::uint32_t offset = 0;
    // A text's length, or the number of tokens inside a container, with the kind above.
    std::uint32_t lengthAndKind = 0;

    static constexpr int kindShift = 29;
    static Token of(Node::Kind kind, std::size_t offset, std::size_t length) {
      return {static_cast<std::uint32_t>(offset),
              static_cast<std::uint32_t>(length | static_cast<std::size_t>(kind) << kindShift)};
    }
    Node::Kind kind() const { return static_cast<Node::Kind>(lengthAndKind >> kindShift); }
    std::size_t length() const { return lengthAndKind & ((std::uint32_t{1} << kindShift) - 1); }
  };

  std::vector<Token> tokens_;
  std::string texts_;
};

// One value of a document. Inside an object, each member is its name's token followed by
// the value's tokens, so that a member the reader does not want is passed over in one step.
class Element {
 public:
  Node::Kind kind() const { return token().kind(); }
  bool isNull() const { return kind() == Node::Kind::Null; }

  // Each accessor expects the element to be of its kind.
  bool boolean() const { return token().offset != 0; }
  std::string_view numberText() const { return text(); }
  std::string_view string() const { return text(); }

  using Member = ElementMember;

  // Ranges over the items of an array and the members of an object, in document order.
  template <class Value>
  class Range {
   public:
    class iterator {
     public:
      Value operator*() const {
        if constexpr (std::is_same_v<Value, Element>) {
          return Element(document_, index_);
        } else {
          return Member{Element(document_, index_).text(), Element(document_, index_ + 1)};
        }
      }
      iterator& operator++() {
        index_ = Element(document_, std::is_same_v<Value, Element> ? index_ : index_ + 1).next();
        return *this;
      }
      bool operator==(const iterator&) const = default;

     private:
      friend class Range;
      iterator(const Document* document, std::size_t index) : document_(document), index_(index) {}
      const Document* document_;
      std::size_t index_;
    };

    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, end_}; }
    std::size_t size() const { return size_; }

   private:
    friend class Element;
    Range(const Document* document, std::size_t first, std::size_t end, std::size_t size)
        : document_(document), first_(first), end_(end), size_(size) {}
    const Document* document_;
    std::size_t first_, end_, size_;
  };

  Range<Element> items() const { return range<Element>(); }
  Range<Member> members() const { return range<Member>(); }

  // The value as a tree, for the readers that take one.
  Node toNode() const;

 private:
  friend class Document;
  Element(const Document* document, std::size_t index) : document_(document), index_(index) {}

  const Document::Token& token() const { return document_->tokens_[index_]; }
  std::string_view text() const { return {document_->texts_.data() + token().offset, token().length()}; }
  // The index of the token after this value.
  std::size_t next() const {
    const Document::Token& own = token();
    bool container = own.kind() == Node::Kind::Array || own.kind() == Node::Kind::Object;
    return index_ + 1 + (container ? own.length() : 0);
  }

  template <class Value>
  Range<Value> range() const {
    return {document_, index_ + 1, next(), token().offset};
  }

  const Document* document_;
  std::size_t index_;
};

struct ElementMember {
  std::string_view key;
  Element value;
};

// Builds a document from a reader's events in document order. Each call returns false when
// the event cannot be taken, and error() then says why.
class DocumentBuilder {
 public:
  // Deep enough for any record of the service, shallow enough that the recursive code over
  // values (copying, writing, decoding, destruction of trees) stays far from the end of the
  // stack.
  static constexpr std::size_t maxDepth = 512;
  // What a token can count: the bytes of the texts kept, and the tokens inside a container.
  // Far beyond any answer the client or the protocol takes.
  static constexpr std::size_t maxSize = (std::size_t{1} << Document::Token::kindShift) - 1;

  DocumentBuilder() { document_.tokens_.clear(); }

  // For a reader that decodes strings within the text it reads: the document keeps a copy
  // of `text` for it, followed by sixteen zero bytes so that steps of sixteen bytes stop
  // inside the copy, and the texts of the events are then taken where they lie in it
  // instead of being copied. Returns the copy, for the reader, or null for a text longer
  // than maxSize.
  char* readInPlace(std::string_view text);

  // The calls made once per value are defined here, where the reader's loop can take them in.
  bool null() {
    counted();
    document_.tokens_.push_back({});
    return true;
  }
  bool boolean(bool value) {
    counted();
    document_.tokens_.push_back(Document::Token::of(Node::Kind::Bool, value ? 1 : 0, 0));
    return true;
  }
  // `text` must be a well-formed JSON number: the writer puts it out as it is.
  bool number(std::string_view text) { return addText(Node::Kind::Number, text); }
  bool string(std::string_view value) { return addText(Node::Kind::String, value); }
  bool key(std::string_view name) {
    document_.tokens_.push_back(Document::Token::of(Node::Kind::String, kept(name), name.size()));
    return !keptTooMuch();
  }

  bool startObject() { return open(Node::Kind::Object); }
  bool endObject() { return close(); }
  bool startArray() { return open(Node::Kind::Array); }
  bool endArray() { return close(); }

  const std::string& error() const { return error_; }
  Document take() { return std::move(document_); }

 private:
  struct Open {
    std::size_t token;      // the container's own
    std::size_t count = 0;  // of its items or members so far
  };

  void counted() {
    if (!open_.empty()) ++open_.back().count;
  }
  // Where the text lies in the document's buffer, copied there unless it already does.
  std::size_t kept(std::string_view text) {
    if (inPlace_) return static_cast<std::size_t>(text.data() - document_.texts_.data());
    std::size_t offset = document_.texts_.size();
    document_.texts_.append(text);
    return offset;
  }
  bool keptTooMuch() {
    if (inPlace_ || document_.texts_.size() <= maxSize) return false;
    error_ = tooLarge;
    return true;
  }
  bool addText(Node::Kind kind, std::string_view text) {
    counted();
    document_.tokens_.push_back(Document::Token::of(kind, kept(text), text.size()));
    return !keptTooMuch();
  }
  bool open(Node::Kind kind);
  bool close();

  static constexpr std::string_view tooLarge = "json: text larger than 512 MiB";

  Document document_;
  std::vector<Open> open_;
  bool inPlace_ = false;
  std::string error_;
};

}  // namespace json
