#pragma once

#include <string>

namespace orvant {

// The client's settings, filled in before the client is made and never changed after.
struct Config {
  std::string Address{};  // host name, optionally ":port"; anything after the host is dropped
  std::string Token{};
  std::string HttpProxy{};  // forward proxy URL; empty, or a text that is no URL, means none
  bool SkipTLSVerify = false;
};

}  // namespace orvant
