#include "docgen/options.hpp"

#include <array>

#include "common/flags.hpp"

namespace docgen {
namespace {

constexpr std::string_view kUsage = "usage: docgen -plugin PATH -examples FOLDER -out FOLDER [-readme FILE]\n";

constexpr std::string_view kAbout =
    "Writes the reference pages of a plug-in from its GetSchema answer and the example\n"
    "configurations. Nothing is written unless the plug-in starts, answers GetSchema and every\n"
    "page could be made; each page is then replaced atomically.\n";

constexpr std::string_view kNotes = "Exit status: 0 pages written, 1 nothing written (the message says why), 2 bad usage.\n";

base::Status setPath(std::filesystem::path& field, std::string_view value) {
  field = value;
  return {};
}

using Flag = common::Flag<Options>;

constexpr std::array kFlags{
    Flag{.name = "plugin", .value = "PATH", .help = "the plug-in binary whose schema the pages show",
         .set = [](Options& o, std::string_view, std::string_view v) { return common::setText(o.plugin, v); }},
    Flag{.name = "examples", .value = "FOLDER", .help = "the example configurations the pages quote",
         .set = [](Options& o, std::string_view, std::string_view v) { return setPath(o.examples, v); }},
    Flag{.name = "out", .value = "FOLDER", .help = "where the pages are written",
         .set = [](Options& o, std::string_view, std::string_view v) { return setPath(o.out, v); }},
    Flag{.name = "readme", .value = "FILE", .help = "a README whose tables of types are rewritten too, between its markers",
         .set = [](Options& o, std::string_view, std::string_view v) { return setPath(o.readme.emplace(), v); }},
};

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args) {
  Options options;
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  options.help = line->asked == common::Asked::Help;
  options.version = line->asked == common::Asked::Version;
  if (line->asked != common::Asked::Run) return options;
  if (!line->arguments.empty()) {
    return base::failf("docgen takes no arguments, only flags, not \"%s\"; see -help", line->arguments.front());
  }
  const std::pair<std::string_view, bool> required[]{
      {"plugin", options.plugin.empty()}, {"examples", options.examples.empty()}, {"out", options.out.empty()},
      {"readme", options.readme && options.readme->empty()}};
  for (const auto& [flag, missing] : required) {
    if (missing) return base::failf("-%s is missing", flag);
  }
  return options;
}

std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

}  // namespace docgen
