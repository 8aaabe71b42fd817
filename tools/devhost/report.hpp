#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "devhost/console.hpp"
#include "devhost/session.hpp"

namespace devhost {

// "Error: orvant_alert.cpu: <message>", on standard error.
void reportError(Console& console, std::string_view where, std::string_view message);

// Shows each diagnostic as "Error: <where>: <summary>" (or "Warning: ..."), its detail and
// its attribute below; true when one of them is an error.
bool reportDiagnostics(Console& console, std::string_view where, const std::vector<Diagnostic>& diagnostics);

// Calls the plug-in about the object at `where` and shows its diagnostics and failures;
// the answer whenever the call was served (see Answer::failed).
std::optional<Answer> callFor(Session& plugin, Console& console, std::string_view where, std::string_view method,
                              const nlohmann::json& params);

}  // namespace devhost
