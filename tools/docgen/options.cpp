/*
 * Reads docgen's command line into Options and makes its help text, both from the one table
 * kFlags, so that a flag added there is parsed and listed alike. parseOptions has readFlags fill
 * the Options through the table's setters, then refuses stray arguments and flags left without a
 * value.
 */
#include "docgen/options.hpp"

#include <array>

#include "common/flags.hpp"

namespace docgen {
namespace {

// Written by hand, so a flag added to kFlags needs its place here too.
constexpr std::string_view kUsage = "usage: docgen -plugin PATH -examples FOLDER -out FOLDER [-readme FILE]\n";

constexpr std::string_view kAbout =
    "Writes the reference pages of a plug-in from its GetSchema answer and the example\n"
    "configurations. Nothing is written unless the plug-in starts, answers GetSchema and every\n"
    "page could be made; each page is then replaced atomically.\n";

constexpr std::string_view kNotes =
    "Exit status: 0 pages written, 1 nothing written (the message says why), 2 bad usage.\n";

using Flag = common::Flag<Options>;

constexpr std::array kFlags{
    Flag{.name = "plugin",
         .value = "PATH",
         .help = "the plug-in binary whose schema the pages show",
         .set = common::textInto<&Options::plugin>},
    Flag{.name = "examples",
         .value = "FOLDER",
         .help = "the example configurations the pages quote",
         .set = common::textInto<&Options::examples>},
    Flag{.name = "out",
         .value = "FOLDER",
         .help = "where the pages are written",
         .set = common::textInto<&Options::out>},
    Flag{.name = "readme",
         .value = "FILE",
         .help = "a README whose tables of types are rewritten too, between its markers",
         .set =
             [](Options& o, std::string_view, std::string_view v) {
               // Even an empty value fills the optional, which lets parseOptions tell an empty
               // -readme from none at all.
               o.readme.emplace(v);
               return base::Status();
             }},
};

}  // namespace

base::Result<Options> parseOptions(std::span<const std::string_view> args) {
  Options options;
  auto line = common::readFlags(std::span<const Flag>(kFlags), args, options);
  if (!line) return std::unexpected(line.error());
  // Returning before the checks below lets a request for help or the version stand without the
  // required flags.
  if (line->asked != common::Asked::Run) return options;
  if (auto flagsOnly = line->refuseArguments(); !flagsOnly) return std::unexpected(flagsOnly.error());
  // An absent -readme is fine, but an empty one counts as missing. The order decides which flag is
  // named first: with only -plugin set, the message names -examples.
  const std::pair<std::string_view, bool> required[]{{"plugin", options.plugin.empty()},
                                                     {"examples", options.examples.empty()},
                                                     {"out", options.out.empty()},
                                                     {"readme", options.readme && options.readme->empty()}};
  for (const auto& [flag, missing] : required) {
    if (missing) return base::failf("-%s is missing", flag);
  }
  return options;
}

std::string usage() { return common::helpText(kUsage, kAbout, std::span<const Flag>(kFlags), kNotes); }

}  // namespace docgen
