#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "devhost/console.hpp"
#include "devhost/session.hpp"

namespace devhost {

// "Error: orvant_alert.cpu: <message>", on standard error.
void reportError(Console& console, std::string_view where, std::string_view message);

// Shows each diagnostic as callFor does.
using Locate = std::function<std::string(const nlohmann::json& path)>;
void reportDiagnostics(Console& console, std::string_view where, const std::vector<Diagnostic>& diagnostics,
                       const Locate& locate = {});

// Calls the plug-in about the object at `where` and shows its failures and diagnostics,
// each as "Error: <where>: <summary>" (or "Warning: ..."), with its detail and attribute
// below;
// the answer whenever the call was served (see Answer::failed).
// `locate`, when given, names the place in the configuration of an attribute path, which
// follows the attribute: "  at attribute "severity" (main.json:12:7)".
std::optional<Answer> callFor(Session& plugin, Console& console, std::string_view where, std::string_view method,
                              const nlohmann::json& params, const Locate& locate = {});

}  // namespace devhost
