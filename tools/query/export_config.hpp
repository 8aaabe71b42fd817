#pragma once

// How an object read by the plug-in is written in a development-host configuration: the
// attributes a configuration may set, under a name made from the service's name, with
// references to other exported objects and variables for secrets.
//
//   Namer names;
//   std::string name = names.take("orvant_alert", "CPU high!");       // "cpu_high"
//   std::vector<Variable> variables;
//   json body = configurableBody(schemaBlock, state, {"orvant_alert", name}, variables);

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace query {

// An object of the configuration: "TYPE.NAME".
struct ObjectAddress {
  std::string type;
  std::string name;

  std::string text() const { return type + "." + name; }
};

// A secret the service never returns, which the configuration takes from PLINTHAR_VAR_<name>.
struct Variable {
  std::string name;
  std::string attribute;  // its path in the object, as "api_key" or "section.0.key"
  std::string owner;      // the object's address
};

// The members of a state that a configuration may set and that differ from leaving them
// out: no identifier, no computed-only attribute, no null, zero or default value (the
// planner takes those for unset). A sensitive attribute is never copied: where the object
// needs one, it becomes ${var.NAME} with a line in `variables`.
nlohmann::json configurableBody(const nlohmann::json& block, const nlohmann::json& state, const ObjectAddress& address,
                                std::vector<Variable>& variables);

// Object names from the service's names: lower case [a-z0-9_], unique within a type
// (suffixes _2, _3, ...), never a reserved word of the configuration nor starting with a
// digit, and at most 64 characters (a longer one is cut and ends with "_" and the checksum
// of the whole service name). Handing the same names in the same order gives the same result.
class Namer {
 public:
  std::string take(const std::string& type, std::string_view serviceName);

 private:
  std::map<std::string, std::set<std::string>> taken_;
};

// The CRC-32 of a text, in eight hexadecimal digits.
std::string checksumOf(std::string_view text);

// The word of a type in names and variables: "orvant_alert_target" gives "alert_target".
std::string typeWord(std::string_view type);

// The exported objects that others may name, by type, then identifier: what a configuration
// writes for them, as "${orvant_user_group.ops.id}".
using Exported = std::map<std::string, std::map<std::string, std::string>>;

// Writes references to exported objects where `body` names them by identifier: an alert's
// targets, access lists, a user's groups, a role's assignees.
void referToExported(nlohmann::json& body, const Exported& exported);

}  // namespace query
