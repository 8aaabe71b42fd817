#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/orvanter.hpp"

namespace exchange_test {

using orvant::QueryParams;
using orvant::Request;
using orvant::Result;

// What one request carried, as the service would have seen it.
struct Sent {
  std::string method;
  std::string path;
  std::optional<QueryParams> params;
  std::optional<std::string> body;
};

// Answers requests from a script, in order, and records each request it was asked to build.
class RecordingOrvanter : public orvant::Orvanter {
 public:
  explicit RecordingOrvanter(std::vector<Result<std::string>> answers) : answers_(std::move(answers)) {}

  Result<Request> NewRequest(std::string_view method, std::string_view path, const std::optional<QueryParams>& params,
                             std::optional<std::string> body) const override {
    sent.push_back(Sent{std::string(method), std::string(path), params, body});
    return Request{std::string(method), std::string(path), {}, std::move(body)};
  }

  Result<std::string> Do(Request&) const override {
    if (next_ == answers_.size()) return base::fail("no answer scripted");
    return answers_[next_++];
  }

  mutable std::vector<Sent> sent;

 private:
  std::vector<Result<std::string>> answers_;
  mutable std::size_t next_ = 0;
};

}  // namespace exchange_test
