/*
 * Works out one closing line for a run whose errors all carry the same known cause, with advice on
 * what to mend. sharedCause picks the advice by the cause's text; the helpers before it find,
 * through the provider's schema, which environment variable stands in for an attribute and what
 * value the setting has.
 */
#include "devhost/diagnosis.hpp"

#include <cstdlib>

#include "base/format.hpp"

namespace devhost {

namespace {

using nlohmann::json;

// The variable an attribute of the provider defaults to, if it has one.
std::string defaultVariable(const json& providerBlock, const std::string& attribute) {
  // On a const json, operator[] with a missing key is undefined behaviour, so contains is asked
  // first; it is false for a value that is not an object.
  const json* found = providerBlock.contains("attributes") && providerBlock["attributes"].is_object() &&
                              providerBlock["attributes"].contains(attribute)
                          ? &providerBlock["attributes"][attribute]
                          : nullptr;
  if (found == nullptr || !found->is_object()) return "";
  auto variable = found->find("default_env");
  return variable != found->end() && variable->is_string() ? variable->get<std::string>() : "";
}

// "the provider's \"token\" (or TOKEN_VARIABLE)"
std::string settingText(const json& providerBlock, const std::string& attribute) {
  std::string text = "the provider's \"" + attribute + "\"";
  if (auto variable = defaultVariable(providerBlock, attribute); !variable.empty()) text += " or " + variable;
  return text;
}

// The setting's value as the plug-in got it: the block's, else its variable's.
std::string settingValue(const json& providerConfig, const json& providerBlock, const std::string& attribute) {
  if (providerConfig.is_object()) {
    auto given = providerConfig.find(attribute);
    // A text in the block wins even when it is empty; a value of another type falls through to the
    // variable.
    if (given != providerConfig.end() && given->is_string()) return given->get<std::string>();
  }
  auto variable = defaultVariable(providerBlock, attribute);
  const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  return value == nullptr ? "" : value;
}

}  // namespace

std::optional<std::string> sharedCause(const std::map<std::string, int>& failures, const json& providerConfig,
                                       const json& providerBlock) {
  // One key means one cause. {"unreachable": 2, "": 1} has two keys, as an error without a cause
  // may have another reason, and gives nothing.
  if (failures.size() != 1 || failures.begin()->first.empty()) return std::nullopt;
  const auto& [cause, count] = *failures.begin();
  std::string what;
  if (cause == "access_refused") {
    what = "the service refused the token (401 or 403); check " + settingText(providerBlock, "token");
  } else if (cause == "unreachable") {
    what = "the service could not be resolved or connected to at its address; check " +
           settingText(providerBlock, "address");
    // The hint is added only when the value in use, from the block or its variable, was given as
    // such a URL.
    if (settingValue(providerConfig, providerBlock, "address").starts_with("https://")) {
      what += ": address is a host name and port, not a URL (leave out \"https://\")";
    }
  } else if (cause == "certificate_refused") {
    what =
        "the service's certificate was refused; if a private authority signed it, set SSL_CERT_FILE to a file of "
        "that authority's certificate";
  } else {
    // A cause without advice here gets no line, even when all the errors share it.
    return std::nullopt;
  }
  if (count == 1) return "Error: the cause of the failure above: " + what;
  return base::format("Error: the %d failures above share one cause: %s", count, what);
}

}  // namespace devhost
