// The sandbox's reading of requests as a hostile client meets it: the input is what arrives
// on one connection, in pieces of a size its first byte gives. Each request read is framed,
// its body read as JSON and an answer written, until the reader ends the connection. A crash,
// a sanitizer report or an exception escaping is a finding; refusals are not.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/http.hpp"
#include "sandbox/json_text.hpp"

namespace {

class InputStream : public common::ByteStream {
 public:
  InputStream(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

  std::size_t read(char* into, std::size_t size, common::Clock::time_point, bool) override {
    std::size_t taken = std::min({size, piece_, bytes_.size()});
    std::memcpy(into, bytes_.data(), taken);
    bytes_.remove_prefix(taken);
    return taken;
  }
  bool write(std::string_view, common::Clock::time_point) override { return true; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  InputStream stream(input, static_cast<std::size_t>(data[0] % 64) + 1);
  using namespace std::chrono_literals;
  common::RequestReader reader(stream, {.maxHeadBytes = 4096, .maxBodyBytes = 1 << 20, .idle = 1s, .request = 1s});
  for (;;) {
    auto request = reader.next();
    if (!request) {
      if (request.error()) {
        common::responseText({.status = request.error()->status, .body = request.error()->message}, true, false);
      }
      return 0;
    }
    auto body = sandbox::parsedBody(request->body);
    std::string text = body ? body->dump() : body.error().message;
    common::responseText({.body = text}, !request->keepsAlive(), request->method == "HEAD");
    request->header("Content-Type");
  }
}
