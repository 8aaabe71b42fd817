#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sandbox/router.hpp"

namespace sandbox {

// One file of the page, built into the program.
struct PageFile {
  std::string_view name;  // "app.js"
  std::string_view bytes;
};

std::span<const PageFile> pageFiles();

// The read-only page under /ui/. Its files hold no data, so they are served without the
// token; the page's script reads the objects through the REST API with the bearer token
// that the page's address carries in its fragment.
//   - /ui/assets/<name>: one of the page's files, the kinds of object it lists (types.json),
//     or the charting library from where its package installs it; nothing else (a name is
//     looked up, never joined to a folder).
//   - /ui/ and every other path below it: the page itself, which shows the object that the
//     path names (/ui/dashboard/<url>, /ui/alert/<id>, ...).
// Every answer carries a strict Content-Security-Policy (scripts and styles from the page's
// own files only, no inline script), nosniff, no framing and no caching. Nothing when the
// target is not under /ui.
std::optional<Reply> pageReply(std::string_view method, std::string_view target);

// The text percent-encoded for a URL's fragment: letters, digits and "-._~" stay as they are.
std::string fragmentEncoded(std::string_view text);

}  // namespace sandbox
