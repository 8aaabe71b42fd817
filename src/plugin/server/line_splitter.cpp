/*
 * Joins the pieces of a line in partial_ across feed calls and hands each finished line to the
 * sink. Once a line passes the bound, skipping_ discards its bytes until its '\n' or finish, when
 * the sink hears of it once. The text points into the chunk or partial_, so it is valid only
 * during the sink call.
 */
#include "plugin/server/line_splitter.hpp"

namespace plugin::server {

namespace {

// A buffer that once held a huge line gives its memory back instead of keeping it.
constexpr std::size_t kKeptCapacity = 1 << 20;

}  // namespace

LineSplitter::LineSplitter(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

void LineSplitter::feed(std::string_view chunk, const LineSink& sink) {
  while (!chunk.empty()) {
    std::size_t end = chunk.find('\n');
    bool complete = end != std::string_view::npos;
    std::string_view piece = chunk.substr(0, complete ? end : chunk.size());
    chunk.remove_prefix(complete ? end + 1 : chunk.size());

    // With a bound of 10, 8 held bytes and a piece of 3 make 11 and are dropped; exactly 10 pass.
    if (!skipping_ && partial_.size() + piece.size() > maxLineBytes_) {
      dropPartial();
      skipping_ = true;
    }
    if (!complete) {
      if (!skipping_) partial_.append(piece);
      return;
    }
    if (skipping_) {
      skipping_ = false;
      sink(Line{{}, true});
    } else if (partial_.empty()) {
      sink(Line{piece, false});
    } else {
      partial_.append(piece);
      sink(Line{partial_, false});
      dropPartial();
    }
  }
}

void LineSplitter::finish(const LineSink& sink) {
  if (skipping_) {
    sink(Line{{}, true});
  } else if (!partial_.empty()) {
    sink(Line{partial_, false});
  }
  skipping_ = false;
  dropPartial();
}

void LineSplitter::dropPartial() {
  if (partial_.capacity() > kKeptCapacity) {
    // clear() would keep the capacity; swapping with an empty string releases it.
    std::string().swap(partial_);
  } else {
    partial_.clear();
  }
}

}  // namespace plugin::server
