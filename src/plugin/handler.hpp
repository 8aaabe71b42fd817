#pragma once

#include <cassert>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "json/document.hpp"

namespace plugin {

// A request's params object and the document it lies in. A handler may give the document up
// once it has read what it needs, so that a large request is not held beside the work it
// starts; the object is not to be read after that.
class Params {
 public:
  Params(std::shared_ptr<const json::Document> document, json::Element object)
      : document_(std::move(document)), object_(object) {}

  json::Element object() const {
    assert(!released_);
    return object_;
  }
  void release() {
    document_.reset();
    released_ = true;
  }

 private:
  std::shared_ptr<const json::Document> document_;  // none for params that lie elsewhere
  json::Element object_;
  bool released_ = false;
};

// The work behind one protocol request, apart from the wire: given the method name and its
// params, the text of the result object, or the message of a protocol error (unknown
// method, unknown type name, malformed params). Called from several threads at once.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual std::expected<std::string, std::string> handle(std::string_view method, Params params) = 0;
};

}  // namespace plugin
