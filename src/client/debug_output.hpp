#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "client/orvanter.hpp"

namespace orvant {

// The request as it goes on the wire: request line, headers, blank line, body; the token
// of the "Authorization" header is masked. Fails when the request's URL does not parse.
base::Result<std::string> dumpRequest(const Request& request);

// "[DEBUG] retry '2' of '10', sleep sleepiing for 1.05s", without a line end.
std::string retryNotice(int retry, int retries, std::chrono::milliseconds sleep);

// A sleep as the retry notice writes it: "550ms" below one second, else seconds with the
// trailing zeros of the fraction dropped ("1.05s", "5s").
std::string formatSleep(std::chrono::milliseconds sleep);

// Writes the text to standard output at once; concurrent writers do not interleave.
void writeToStandardOutput(std::string_view text);

}  // namespace orvant
