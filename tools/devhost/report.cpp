/*
 * Sends calls to the plug-in and puts their outcome on the console: callFor prints the error and
 * returns nothing when a call was not served, and otherwise prints the diagnostics through
 * reportDiagnostics and hands the answer on, even when some of them are errors.
 */
#include "devhost/report.hpp"

#include <string>

#include "devhost/references.hpp"

namespace devhost {

namespace {

// A break goes before each line, so the text can follow a summary directly: "a\nb" adds "\n  a\n
// b". The loop runs while start <= size, so a closing line break yields one more, empty, line.
void indentEachLine(std::string& into, std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    into += "\n  ";
    into += text.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace

void reportDiagnostics(Console& console, std::string_view where, const std::vector<Diagnostic>& diagnostics,
                       const Locate& locate) {
  for (const auto& diagnostic : diagnostics) {
    std::string text = std::string(diagnostic.error ? "Error: " : "Warning: ") + std::string(where) + ": " +
                       diagnostic.summary;
    if (!diagnostic.detail.empty()) indentEachLine(text, diagnostic.detail);
    // Warnings are shown but leave the failure count alone.
    if (diagnostic.error) console.countFailure(diagnostic.cause);
    if (diagnostic.attribute.is_array() && !diagnostic.attribute.empty()) {
      text += "\n  at attribute \"" + pathText(diagnostic.attribute) + "\"";
      if (locate) text += " (" + locate(diagnostic.attribute) + ")";
    }
    console.warn(text);
  }
}

void reportError(Console& console, std::string_view where, std::string_view message) {
  console.warn("Error: " + std::string(where) + ": " + std::string(message));
}

std::optional<Answer> callFor(Session& plugin, Console& console, std::string_view where, std::string_view method,
                              const nlohmann::json& params, const Locate& locate) {
  auto answer = plugin.call(method, params);
  if (!answer) {
    reportError(console, where, answer.error().message);
    return std::nullopt;
  }
  reportDiagnostics(console, where, answer->diagnostics, locate);
  return std::move(*answer);
}

}  // namespace devhost
