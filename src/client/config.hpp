#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace orvant {

// The client's settings, filled in before the client is made and never changed after.
struct Config {
  std::string Address{};  // host name, optionally ":port"; anything after the host is dropped
  std::string Token{};
  std::string HttpProxy{};  // forward proxy URL; empty, or a text that is no URL, means none
  bool SkipTLSVerify = false;
};

// How long and how much one transfer may take before it is abandoned as a transport
// failure (returned, never retried): a service that stops sending, or never answers,
// would otherwise hold a call until the host gives up on the plug-in, and an answer of any
// size would be kept whole.
struct TransferBounds {
  std::chrono::milliseconds connect{30'000};  // name lookup, TCP and TLS together
  std::chrono::milliseconds silence{60'000};  // no byte sent or received for this long
  // The whole transfer, from its start to the answer's last byte, so that a service that
  // trickles its answer cannot hold a call for ever; 0: no bound (the plug-in leaves the
  // whole call to its host's time-out).
  std::chrono::milliseconds whole{0};
  std::size_t answerBytes = std::size_t{256} << 20;
};

}  // namespace orvant
