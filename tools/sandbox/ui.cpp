/*
 * Answers requests under /ui from files built into the program, the charting library on disk and
 * the list of kinds. pageReply decides by method and path, hands asset names to asset and gives
 * the index page for the remaining paths. Every reply is built by pageAnswer, so errors and
 * redirects carry the same security headers as the files. fragmentEncoded stands apart and
 * prepares text for a URL's fragment.
 */
#include "sandbox/ui.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "common/files.hpp"
#include "sandbox/types.hpp"

namespace sandbox {
namespace {

// Where Debian's libjs-chart.js puts the library.
constexpr std::string_view chartLibrary = "/usr/share/javascript/chart.js/chart.min.js";
constexpr std::string_view chartLibraryName = "chart.min.js";
// The kinds the page lists, made from the sandbox's own rows so that the page keeps no copy.
constexpr std::string_view typesName = "types.json";

// Starts from nothing allowed and opens what the page needs; connect-src lets its script call the
// REST API on the same origin.
constexpr std::string_view policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct Kind {
  std::string_view extension;
  std::string_view type;
};
// Replies carry nosniff, so a browser won't run a script or apply a style sheet sent under the
// wrong type. A page file with a new extension needs a row here.
constexpr std::array kinds{Kind{".html", "text/html; charset=utf-8"}, Kind{".js", "text/javascript; charset=utf-8"},
                           Kind{".css", "text/css; charset=utf-8"}, Kind{".svg", "image/svg+xml"},
                           Kind{".json", "application/json"}};

std::string_view typeOf(std::string_view name) {
  auto kind = std::ranges::find_if(kinds, [&](const Kind& k) { return name.ends_with(k.extension); });
  return kind == kinds.end() ? "application/octet-stream" : kind->type;
}

Reply pageAnswer(int status, std::string body, std::string_view type) {
  return Reply{status,
               std::move(body),
               {{"Content-Type", std::string(type)},
                {"Content-Security-Policy", std::string(policy)},
                {"X-Content-Type-Options", "nosniff"},
                {"X-Frame-Options", "DENY"},
                {"Referrer-Policy", "no-referrer"},
                {"Cache-Control", "no-store"}}};
}

Reply notFound(std::string_view what) { return pageAnswer(404, std::string(what) + "\n", "text/plain; charset=utf-8"); }

Reply asset(std::string_view name) {
  if (name == chartLibraryName) {
    auto library = common::readFile(std::filesystem::path(chartLibrary));
    // Both layers of the result must hold something before the double dereference below.
    if (!library || !*library) {
      return notFound("the charting library " + std::string(chartLibrary) +
                      " is not installed (Debian package libjs-chart.js; scripts/install-deps installs it)");
    }
    return pageAnswer(200, std::move(**library), typeOf(name));
  }
  if (name == typesName) return pageAnswer(200, pageTypes().dump(), typeOf(name));
  auto files = pageFiles();
  auto file = std::ranges::find(files, name, &PageFile::name);
  // The index page has its own addresses under /ui/ and is not offered as an asset.
  if (file == files.end() || name == "index.html") return notFound("no such file of the page: " + std::string(name));
  return pageAnswer(200, std::string(file->bytes), typeOf(name));
}

}  // namespace

std::optional<Reply> pageReply(std::string_view method, std::string_view target) {
  std::vector<std::string> segments = pathSegments(target);
  // Compares the whole first segment, so "/uix" is left to the caller.
  if (segments.empty() || segments[0] != "ui") return std::nullopt;
  if (method != "GET" && method != "HEAD") {
    Reply refused = pageAnswer(405, "the page is read-only: only GET and HEAD\n", "text/plain; charset=utf-8");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  // "/ui" alone: relative links resolve against "/ui/".
  if (std::string_view(target).substr(0, target.find('?')) == "/ui") {
    // The Location has no fragment, so a browser carries over the one it had, and with it the
    // token. A query is dropped.
    Reply moved = pageAnswer(308, "", "text/plain; charset=utf-8");
    moved.headers.emplace_back("Location", "/ui/");
    return moved;
  }
  // "/ui/assets" and "/ui/assets/a/b" get a 404 here; otherwise they would fall through to the
  // index page with a 200.
  if (segments.size() >= 2 && segments[1] == "assets") {
    return segments.size() == 3 ? asset(segments[2]) : notFound("no such file of the page");
  }
  auto files = pageFiles();
  // pageFiles must contain "index.html": the result is used without a test.
  auto index = std::ranges::find(files, std::string_view("index.html"), &PageFile::name);
  return pageAnswer(200, std::string(index->bytes), typeOf("index.html"));
}

std::string fragmentEncoded(std::string_view text) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, because std::isalnum takes no negative char and the shift below must give an index
  // from 0 to 15. For "/", 47, 47 >> 4 is 2 and 47 & 15 is 15, which gives "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return encoded;
}

}  // namespace sandbox
