#pragma once

// JSON built with nlohmann in a test, handed to the wire's readers as the server hands them
// a request: written as text and read into a document.
//
//   dispatcher.handle("PlanResourceChange", test_support::WireJson(params));
//   plugin::decodeConfig(schema, test_support::WireJson(config));
//
// The elements it gives live as long as it does, or as the params made of it.

#include <memory>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "plugin/handler.hpp"

namespace test_support {

class WireJson {
 public:
  explicit WireJson(const nlohmann::json& value)
      : document_(std::make_shared<const json::Document>(
            *json::readDocument(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))) {}
  WireJson(const WireJson&) = delete;
  WireJson& operator=(const WireJson&) = delete;

  operator json::Element() const { return document_->root(); }
  operator plugin::Params() const { return plugin::Params(document_, document_->root()); }

 private:
  std::shared_ptr<const json::Document> document_;
};

}  // namespace test_support
