#pragma once

#include <string_view>

#include "plugin/handler.hpp"
#include "plugin/server/connection.hpp"

namespace plugin::server {

inline constexpr std::string_view kCookieVariable = "PLINTHAR_PLUGIN_COOKIE";
inline constexpr std::string_view kCookieValue = "097a674bec3189837e033ffa7d65706b";
// Set to "ignore" by a host that stops the plug-in itself when the user interrupts: SIGINT is
// then ignored, SIGTERM still ends the plug-in.
inline constexpr std::string_view kInterruptVariable = "PLINTHAR_PLUGIN_SIGINT";
inline constexpr std::string_view kInterruptIgnored = "ignore";

// True when the host's cookie is in the environment. Otherwise tells the person who ran the
// binary, in one line on standard error, that the host starts it, and returns false.
bool confirmStartedByHost();

// The plug-in side of the protocol around `handler`: makes a private directory with the
// socket "provider.sock", writes the handshake line to standard output, serves the one
// connection of the host, and removes the socket and the directory again. SIGPIPE is
// ignored, so that a host that closes standard error costs only log lines. SIGTERM and SIGINT
// (unless the host set PLINTHAR_PLUGIN_SIGINT=ignore) end it like the host's Shutdown; they stay blocked afterwards,
// since the process is ending and a second signal must not cut the clean-up short. Returns the exit status: 0 after a
// clean end, 1 when the server could not start.
int runServer(RequestHandler& handler, ConnectionOptions options = {});

}  // namespace plugin::server
