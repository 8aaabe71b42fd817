#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plugin::server {

// One line cut from the byte stream, without its '\n'. A line over the bound arrives as
// `tooLong` with no text: its bytes were dropped as they came in.
struct Line {
  std::string_view text;
  bool tooLong = false;
};

using LineSink = std::function<void(const Line&)>;

// Cuts a byte stream into lines while holding at most `maxLineBytes` of one line (plus the
// chunk being read), so that a host sending an endless line cannot make the plug-in grow.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxLineBytes);

  // Hands every line completed by `chunk` to `sink`, in order.
  void feed(std::string_view chunk, const LineSink& sink);

  // At the end of input: hands over the last line when it had no '\n'.
  void finish(const LineSink& sink);

 private:
  void dropPartial();

  std::size_t maxLineBytes_;
  std::string partial_;
  bool skipping_ = false;  // inside a line already known to be too long
};

}  // namespace plugin::server
