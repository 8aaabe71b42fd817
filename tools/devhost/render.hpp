#pragma once

#include <string>
#include <vector>

#include "devhost/plan.hpp"
#include "devhost/schema.hpp"
#include "devhost/state.hpp"

namespace devhost {

// The lines that show what a change does, none for one that changes nothing:
//   "  + orvant_alert.cpu"       created, with every attribute it will have, one per line:
//                                blocks as "section[0]:" with their attributes indented
//                                beneath, unset ones left out, a text holding JSON
//                                pretty-printed beneath "(JSON text)"
//   "  ~ orvant_alert.cpu"       updated, with "      minutes: 5 → 10" per changed attribute;
//                                inside blocks by path, "section[0].row[1].name: …", a block
//                                added or removed whole ("+ section[2]:" and its attributes beneath), a text holding
//                                JSON as a line diff of both texts pretty-printed, and then
//                                "# 57 unchanged attributes hidden"
//   "  -/+ orvant_alert.cpu"     replaced, "(forces replacement)" after the attributes that force it
//   "  - orvant_alert.cpu"       destroyed
//   "  <= data.t.n (read during apply)"
// Sensitive values show as "(sensitive)" at any depth, values not known yet as "(known after apply)".
std::vector<std::string> describeChange(const Change& change, const PluginSchema& schema);

// What the refresh found changed outside the configuration since the state was written,
// none when nothing did:
//   "  - orvant_alert.cpu was deleted outside the configuration: it is in the service's trash"
//                                gone (after the colon, what the plug-in said of it, if anything;
//                                its details indented beneath)
//   "  ~ orvant_alert.cpu"       changed, with "      condition: "a" → "b"" per attribute the
//                                refresh found different and the plan then changes, shown as
//                                describeChange shows an update, sensitive values hidden
std::vector<std::string> describeDrift(const Change& change, const PluginSchema& schema);

// "Plan: 1 to add, 2 to change, 0 to destroy." or "No changes."
std::string planSummary(const Counts& counts);

// One object of the state with its attributes; sensitive values hidden.
std::vector<std::string> describeEntry(const StateEntry& entry, const PluginSchema& schema);

// Every object of the state with its attributes; sensitive values hidden.
std::vector<std::string> describeState(const StateFile& state, const PluginSchema& schema);

}  // namespace devhost
