#pragma once

// The attribute schema of providers, resources and data sources.
//
// A schema reads like its table:
//
//   plugin::Schema schema = {
//       {"name", plugin::string().required()},
//       {"alert_type", plugin::string().optional().defaultValue("CLASSIC").diffSuppressor(suppressCase)},
//       {"tags", plugin::setOf(plugin::Kind::String).required()},
//       {"address", plugin::string().required().envDefault("SOME_ADDRESS", "")},
//       {"section", plugin::listOf(plugin::Block{sectionSchema()}).required().description("...")},
//   };
//
// Builders: string(), integer(), floating(), boolean(); listOf / setOf with a primitive
// element kind or a nested Block; mapOf with a primitive element kind (text keys).
// Settings chain: required(), optional(), computed(), forceNew(), sensitive(),
// defaultValue(v), defaultFunc(f), envDefault(variable, fallback) (one default each: a
// later one replaces an earlier), minItems(n), maxItems(n) (0: no bound), attributeForm(),
// distinctZero(), description(text), validator(f), diffSuppressor(f), stateNormaliser(f),
// allowedValues(texts), allowedKeys(texts), anyCase(), atLeast(n), atMost(n).
//
// A default fills a value that the configuration leaves out or sets to null, and meets the
// requirement of a required attribute. An environment default takes the variable's text
// (converted to the attribute's primitive kind) and the fallback when it is unset or empty.
// attributeForm() lets a list of blocks be written as a list of objects, so that an
// explicitly empty list is kept as given rather than read as "no blocks".
//
// distinctZero() makes a primitive's zero value (false, 0, "") a setting of its own, apart
// from leaving the attribute out: left out, it plans null even where the prior value was
// the zero, and the handle shows it as null rather than as the zero. For a setting that the
// service tells apart from its absence, such as a flag whose default is true.
//
// allowedValues lists the texts a string (or each element of a list or set of strings)
// takes (anyCase: in any letter case), allowedKeys the keys a map takes, and atLeast /
// atMost bound a number (or each element of a list or set of numbers). They are told to
// whoever reads the schema, and validation warns of a value outside them; it refuses none:
// where a resource or the service refuses other values it does so itself, in its own words
// and at its own time.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "plugin/value.hpp"

namespace plugin {

class ResourceHandle;
struct Block;

struct ValidationResult {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};

// Value and attribute name in, warnings and errors out.
using Validator = std::function<ValidationResult(const Value& value, const std::string& name)>;
// Attribute name, old and new value as texts, the handle: true when the two count as equal.
using DiffSuppressor = std::function<bool(const std::string& name, const std::string& oldValue,
                                          const std::string& newValue, const ResourceHandle& handle)>;
// The configured value in, the form to plan and store out.
using StateNormaliser = std::function<Value(const Value& value)>;
using DefaultFunc = std::function<Value()>;

struct EnvDefault {
  std::string variable;
  Value fallback;
};

class Attribute {
 public:
  explicit Attribute(Kind kind) : kind_(kind) {}
  Attribute(Kind kind, Kind elementKind) : kind_(kind), elementKind_(elementKind) {}
  Attribute(Kind kind, std::shared_ptr<const Block> elementBlock)
      : kind_(kind), elementBlock_(std::move(elementBlock)) {}

  Attribute& required() { return flag(required_); }
  Attribute& optional() { return flag(optional_); }
  Attribute& computed() { return flag(computed_); }
  Attribute& forceNew() { return flag(forceNew_); }
  Attribute& sensitive() { return flag(sensitive_); }
  Attribute& attributeForm() { return flag(attributeForm_); }
  Attribute& distinctZero() { return flag(distinctZero_); }
  Attribute& defaultValue(Value value);
  Attribute& defaultFunc(DefaultFunc function);
  Attribute& envDefault(std::string variable, Value fallback);
  Attribute& minItems(int count);
  Attribute& maxItems(int count);
  Attribute& description(std::string text);
  Attribute& validator(Validator check);
  Attribute& diffSuppressor(DiffSuppressor suppress);
  Attribute& stateNormaliser(StateNormaliser normalise);
  Attribute& allowedValues(std::vector<std::string> values);
  Attribute& allowedKeys(std::vector<std::string> keys);
  Attribute& anyCase() { return flag(anyCase_); }
  Attribute& atLeast(double bound);
  Attribute& atMost(double bound);

  Kind kind() const { return kind_; }
  bool isRequired() const { return required_; }
  bool isOptional() const { return optional_; }
  bool isComputed() const { return computed_; }
  // Computed and neither required nor optional: the configuration may not give a value.
  bool isComputedOnly() const { return computed_ && !required_ && !optional_; }
  bool isForceNew() const { return forceNew_; }
  bool isSensitive() const { return sensitive_; }
  bool hasAttributeForm() const { return attributeForm_; }
  bool hasDistinctZero() const { return distinctZero_; }
  int minItems() const { return minItems_; }
  int maxItems() const { return maxItems_; }
  const std::string& description() const { return description_; }
  const Validator& validator() const { return validator_; }
  const DiffSuppressor& diffSuppressor() const { return diffSuppressor_; }
  const StateNormaliser& stateNormaliser() const { return stateNormaliser_; }
  const std::vector<std::string>& allowedValues() const { return allowedValues_; }
  const std::vector<std::string>& allowedKeys() const { return allowedKeys_; }
  // Whether the allowed values are matched in any letter case.
  bool allowsAnyCase() const { return anyCase_; }
  const std::optional<double>& least() const { return least_; }
  const std::optional<double>& most() const { return most_; }

  // The element kind of a list, set or map of primitives.
  std::optional<Kind> elementKind() const { return elementKind_; }
  // The block of a list or set of nested blocks, or null.
  const Block* elementBlock() const { return elementBlock_.get(); }
  bool isBlock() const { return elementBlock_ != nullptr; }

  bool hasDefault() const { return !std::holds_alternative<std::monostate>(default_); }
  // The fixed default, when the attribute has one (a function or environment default is
  // not fixed).
  const Value* fixedDefault() const { return std::get_if<Value>(&default_); }
  // The environment default, when the attribute has one.
  const EnvDefault* envDefaultOf() const { return std::get_if<EnvDefault>(&default_); }
  bool hasDefaultFunc() const { return std::holds_alternative<DefaultFunc>(default_); }
  // The default of whichever sort, or nullopt when there is none; fails when an
  // environment variable's text is not of the attribute's kind.
  base::Result<std::optional<Value>> resolveDefault() const;

 private:
  Attribute& flag(bool& setting) {
    setting = true;
    return *this;
  }

  Kind kind_;
  std::optional<Kind> elementKind_;
  std::shared_ptr<const Block> elementBlock_;
  bool required_ = false;
  bool optional_ = false;
  bool computed_ = false;
  bool forceNew_ = false;
  bool sensitive_ = false;
  bool attributeForm_ = false;
  bool distinctZero_ = false;
  std::variant<std::monostate, Value, DefaultFunc, EnvDefault> default_;
  int minItems_ = 0;
  int maxItems_ = 0;
  std::string description_;
  Validator validator_;
  DiffSuppressor diffSuppressor_;
  StateNormaliser stateNormaliser_;
  std::vector<std::string> allowedValues_;
  std::vector<std::string> allowedKeys_;
  bool anyCase_ = false;
  std::optional<double> least_;
  std::optional<double> most_;
};

// Attribute name → attribute.
using Schema = std::map<std::string, Attribute>;

// A nested block: the attributes each of its instances carries.
struct Block {
  Schema attributes;
};

Attribute string();
Attribute integer();
Attribute floating();
Attribute boolean();
Attribute listOf(Kind element);
Attribute listOf(Block element);
Attribute setOf(Kind element);
Attribute setOf(Block element);
Attribute mapOf(Kind element);

// The schema as a data source reports it: every attribute computed only, with its kind,
// nested blocks (made the same way), description and sensitivity, and no setting that only
// a configured value needs (requirement, defaults, checks).
Schema computedOnly(const Schema& schema);

// The attribute names of a schema, as the keys of its instances.
MapKeys keysOf(const Schema& schema);

// The keys of schemas' attributes, made once for each schema that one piece of work builds
// maps from, so that all the instances of a block it builds share one keys array:
//
//   SchemaKeys keys;
//   Value instance = Value::map(keys.of(block.attributes), std::move(values));  // in schema order
//
// Known by the schema's address: keep one only for as long as the schemas it has seen
// live (a call), and give each thread its own.
class SchemaKeys {
 public:
  const MapKeys& of(const Schema& schema);

 private:
  std::unordered_map<const Schema*, MapKeys> keys_;
};

// Whether the map's keys are exactly these, so that its values can be read by position.
bool holdsKeys(const Value::MapView& map, const MapKeys& keys);

// The handle's view of a value: null and unknown become the kind's zero value (null, for an
// attribute with a distinct zero), and each block instance carries every attribute its block
// declares, filled the same way. What already has that form is shared with the value given,
// not copied.
Value withZeros(const Attribute& attribute, const Value& value);

// The schema type name of an attribute for messages: "string", "list of int", "set of blocks".
std::string typeText(const Attribute& attribute);

}  // namespace plugin
