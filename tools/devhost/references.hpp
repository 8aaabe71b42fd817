#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "devhost/address.hpp"

namespace devhost {

// "${TYPE.NAME.ATTR}" (or "${data.TYPE.NAME.ATTR}") inside a text of a configuration: the
// value of another object's attribute. Further steps reach inside it: "${t.n.tags.0}".
// "${var.NAME}" is the text of the environment variable PLINTHAR_VAR_NAME, so that secrets
// stay out of the file; it is always sensitive. "$${" stands for a literal "${".
struct Reference {
  Address target{};
  nlohmann::json path{};   // inside the target's state, its attribute first: ["tags", 0]
  std::string text{};      // as written between the braces
  std::string variable{};  // for "${var.NAME}": NAME, and no target

  bool isVariable() const { return !variable.empty(); }
  const std::string& attribute() const { return path.front().get_ref<const std::string&>(); }
};

// The value of "${var.NAME}" from the environment; an error naming the variable and the
// environment variable when that is not set (set to the empty text is a value).
base::Result<std::string> variableValue(const Reference& reference);

// One reference and the path of the text it stands in.
struct ReferenceUse {
  nlohmann::json at{};
  Reference reference{};
};

// A text of the body that looks like a reference but is not one, and why.
struct ReferenceMistake {
  nlohmann::json at{};
  std::string message{};
};

// Every reference in a body, and every malformed one, each with the path of its text.
struct ReferenceScan {
  std::vector<ReferenceUse> uses{};
  std::vector<ReferenceMistake> mistakes{};
};
ReferenceScan scanReferences(const nlohmann::json& body);

// A path for messages: ["tags", 1, "x"] is "tags.1.x".
std::string pathText(const nlohmann::json& path);

// What a reference stands for now: a value, or one not known until something is applied.
struct Resolution {
  bool known = true;
  nlohmann::json value{};
  bool sensitive = false;  // the value must not be shown
};
using Lookup = std::function<base::Result<Resolution>(const Reference&)>;

// A body with every reference replaced; variables are taken from the environment, the
// rest through `lookup`. A text that is one whole reference takes the
// value as it is (a list stays a list); a reference inside a longer text must be a text, a
// number or a bool. A text that holds an unknown value is null here and listed in
// `unknown`; one that holds a sensitive value is listed in `sensitive`.
struct Substituted {
  nlohmann::json config{};
  nlohmann::json unknown = nlohmann::json::array();
  nlohmann::json sensitive = nlohmann::json::array();
};
base::Result<Substituted> substitute(const nlohmann::json& body, const Lookup& lookup);

// Whether `path` lies inside (or holds part of) one of `paths`.
bool touches(const nlohmann::json& paths, const nlohmann::json& path);
// Whether `path` lies inside one of `paths`, or is one of them.
bool liesWithin(const nlohmann::json& paths, const nlohmann::json& path);

}  // namespace devhost
