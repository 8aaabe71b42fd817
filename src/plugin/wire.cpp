/*
 * Converts between JSON and schema-typed Values in both directions, and writes results out as
 * text. Decoding walks a schema and an object's members side by side in ascending order of name,
 * recursing into blocks and gathering diagnostics instead of stopping at the first. Encoding walks
 * the schema the same way and appends to a caller's buffer, writing each unknown value as null and
 * listing its path, which the decoder needs to restore it. Schemas, paths and diagnostics become
 * library trees instead. ResultText joins both kinds into one object in a shared buffer: names
 * must come in ascending order, and take() comes last.
 */
#include "plugin/wire.hpp"

#include <cassert>
#include <cstdint>
#include <set>

#include "base/format.hpp"
#include "plugin/wire_text.hpp"

namespace plugin {

namespace {

using Tree = nlohmann::json;

// Config turns on two rules: undeclared members are reported, and an empty list of blocks can
// count as null. Under State, extra members are passed over and [] stays an empty collection.
enum class Origin { Config, State };

bool isNumberKind(json::Element value) { return value.kind() == json::Node::Kind::Number; }

// Holds what the recursion shares. Each value that cannot be read becomes null in its place and
// adds a diagnostic, so one bad member does not hide the next. An instance serves one run, since
// run() moves the diagnostics out.
class Decoder {
 public:
  Decoder(Origin origin, const std::vector<Path>& unknown)
      : origin_(origin), unknown_(unknown.begin(), unknown.end()) {}

  // Null gives a null Value without a diagnostic. Any other non-object, such as [1], also gives a
  // null Value, but with one error that has no path.
  Decoded run(const Schema& schema, json::Element object) {
    Value value;
    if (object.kind() == json::Node::Kind::Object) {
      value = decodeObject(schema, object, Trail());
    } else if (!object.isNull()) {
      diagnostics_.push_back(
          error("the value must be an object", std::nullopt, base::format("got %s", wireTypeName(object))));
    }
    return {std::move(value), std::move(diagnostics_)};
  }

 private:
  // Yields one value per declared attribute, whatever was given. With a schema of a and c, the
  // configuration {"b":1,"c":2} gives null for a, an error for b and the decoded 2 for c. The
  // single pass relies on sortedMembers having ordered the names and dropped repeats.
  Value decodeObject(const Schema& schema, json::Element object, const Trail& at) {
    std::vector<json::ElementMember> members = sortedMembers(object);
    // Both are in ascending order of name, so that one walk pairs them.
    if (origin_ == Origin::Config) {
      auto declared = schema.begin();
      for (const auto& [name, member] : members) {
        while (declared != schema.end() && std::string_view(declared->first) < name) ++declared;
        // `declared` stays on the match; the next member's name is greater, so the loop above
        // steps past it then.
        if (declared != schema.end() && declared->first == name) continue;
        Path path = Trail(at, name).path();
        diagnostics_.push_back(error(base::format("undeclared attribute \"%s\"", pathText(path)), path,
                                     "the schema declares no attribute of this name here"));
      }
    }
    // Stands in for a member left out, so that absence goes through decodeAttribute like a JSON
    // null and can still turn out to be a listed unknown.
    static const json::Document kAbsent;
    auto given = members.begin();
    Value::Items values;
    values.reserve(schema.size());
    for (const auto& [name, attribute] : schema) {
      // Keeps the last comparison: 0 is a match, while a positive result means the member sorts
      // after this attribute and must wait for a later one.
      int order = 1;
      while (given != members.end() && (order = given->key.compare(name)) < 0) ++given;
      bool found = given != members.end() && order == 0;
      values.push_back(decodeAttribute(attribute, found ? given->value : kAbsent.root(), Trail(at, name)));
    }
    // Keys and values are paired by position, so the loop above has to push exactly one value per
    // attribute, even for a null or misread one.
    return Value::map(keys_.of(schema), std::move(values));
  }

  // Testing for an empty list first avoids building a path for every value when nothing is
  // unknown.
  bool listedUnknown(const Trail& at) const { return !unknown_.empty() && unknown_.contains(at.path()); }

  // The unknown check must precede the null check: an unknown value travels as null, and in the
  // other order it would come back as merely not set.
  Value decodeAttribute(const Attribute& attribute, json::Element value, const Trail& at) {
    if (listedUnknown(at)) return Value::unknown();
    if (value.isNull()) return Value();
    switch (attribute.kind()) {
      case Kind::List:
      case Kind::Set: return decodeItems(attribute, value, at);
      case Kind::Map: return decodeEntries(attribute, value, at);
      default: return decodePrimitive(attribute.kind(), value, at, &attribute);
    }
  }

  // Misread elements stay in the items as nulls, so later elements keep their positions. For a set
  // too, paths count positions in the incoming array.
  Value decodeItems(const Attribute& attribute, json::Element value, const Trail& at) {
    if (value.kind() != json::Node::Kind::Array) return wrongKind(at, typeText(attribute), value);
    auto elements = value.items();
    // Without attribute form, zero blocks is how a configuration leaves the blocks out.
    bool noBlocks = origin_ == Origin::Config && attribute.isBlock() && !attribute.hasAttributeForm() &&
                    elements.size() == 0;
    // A block list that has attribute form goes on to become an empty collection, which keeps a
    // given [] distinct from one left out.
    if (noBlocks) return Value();
    Value::Items items;
    items.reserve(elements.size());
    std::int64_t index = 0;
    for (json::Element element : elements) items.push_back(decodeElement(attribute, element, Trail(at, index++)));
    return attribute.kind() == Kind::Set ? Value::set(std::move(items)) : Value::list(std::move(items));
  }

  Value decodeEntries(const Attribute& attribute, json::Element value, const Trail& at) {
    if (value.kind() != json::Node::Kind::Object) return wrongKind(at, typeText(attribute), value);
    Value::Entries entries;
    for (const auto& [key, element] : sortedMembers(value)) {
      // Keys arrive ascending and unique, so each belongs at the end and the hint spares a search.
      entries.emplace_hint(entries.end(), key, decodeElement(attribute, element, Trail(at, key)));
    }
    return Value::map(std::move(entries));
  }

  // Unlike a null attribute, a null element is an error unless its path is listed as unknown:
  // ["a", null] for a list of strings reports index 1 and leaves a null there.
  Value decodeElement(const Attribute& attribute, json::Element element, const Trail& at) {
    if (listedUnknown(at)) return Value::unknown();
    if (const Block* block = attribute.elementBlock()) {
      if (element.kind() != json::Node::Kind::Object) return wrongKind(at, "block", element);
      return decodeObject(block->attributes, element, at);
    }
    // A collection that declares no element kind is read as one of strings.
    return decodePrimitive(attribute.elementKind().value_or(Kind::String), element, at, nullptr);
  }

  // `whole`: the attribute whose type a wrong kind names; without it, the element's kind.
  Value decodePrimitive(Kind kind, json::Element value, const Trail& at, const Attribute* whole) {
    switch (kind) {
      case Kind::String:
        if (value.kind() == json::Node::Kind::String) return Value(value.string());
        break;
      case Kind::Int:
        if (isNumberKind(value)) {
          WireNumber number = readNumber(value.numberText());
          // 9223372036854775808 is one past the int64 maximum and reads as Unsigned, so the
          // message names the 64-bit limit. Text such as 3.0 or 1e3 reads as Float and falls
          // through to the general message, even though its value is whole.
          if (number.kind == WireNumber::Kind::Unsigned) return wrongKind(at, "int (64-bit)", value);
          if (number.kind == WireNumber::Kind::Integer) return Value(number.integer);
        }
        break;
      case Kind::Float:
        // Whole numbers are accepted here: 2 becomes 2.0.
        if (isNumberKind(value)) return Value(readNumber(value.numberText()).asDouble());
        break;
      case Kind::Bool:
        if (value.kind() == json::Node::Kind::Bool) return Value(value.boolean());
        break;
      default: break;
    }
    return wrongKind(at, whole != nullptr ? typeText(*whole) : std::string(kindName(kind)), value);
  }

  // Returns the null Value that takes the misread one's place, so callers can return the result
  // directly and decoding goes on.
  Value wrongKind(const Trail& at, std::string_view expected, json::Element value) {
    Path path = at.path();
    diagnostics_.push_back(error(base::format("attribute \"%s\" must be %s", pathText(path), expected), path,
                                 base::format("got %s", wireTypeName(value))));
    return Value();
  }

  Origin origin_;
  std::set<Path> unknown_;
  // Every instance of a block shares its schema's keys.
  SchemaKeys keys_;
  Diagnostics diagnostics_;
};

// Writes values straight to text, in the order and forms a tree of the protocol's library
// would be dumped in: the schema's and a map's names are in ascending order already.
class Encoder {
 public:
  // Both targets are appended to and keep what they already hold, which lets ResultText encode a
  // state in the middle of its own text. They must outlive the encoder.
  Encoder(std::string& out, std::vector<Path>& unknown) : out_(out), unknown_(unknown) {}

  void run(const Schema& schema, const Value& state) {
    if (state.isNull()) {
      out_ += "null";
    } else {
      writeObject(schema, state, Trail());
    }
  }

  // The value's own kind picks the JSON form; the attribute matters for the blocks inside. A null
  // value of any attribute reaches writePrimitive and is written as null. Public so that
  // defaultJson can encode a single value without an object around it.
  void writeAttribute(const Attribute& attribute, const Value& value, const Trail& at) {
    if (value.isUnknown()) return unknownAt(at);
    if (value.is(Kind::List) || value.is(Kind::Set)) {
      out_ += '[';
      std::int64_t index = 0;
      for (const auto& element : value.asList()) {
        if (index != 0) out_ += ',';
        writeElement(attribute, element, Trail(at, index++));
      }
      out_ += ']';
      return;
    }
    if (value.is(Kind::Map)) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, element] : value.asMap()) {
        if (!first) out_ += ',';
        first = false;
        writeString(out_, key);
        out_ += ':';
        writeElement(attribute, element, Trail(at, key));
      }
      out_ += '}';
      return;
    }
    writePrimitive(value);
  }

 private:
  // Every attribute the schema declares, read from the object in the schema's order.
  void writeObject(const Schema& schema, const Value& object, const Trail& at) {
    EntryCursor entries(object);
    out_ += '{';
    bool first = true;
    for (const auto& [name, attribute] : schema) {
      if (!first) out_ += ',';
      first = false;
      writeString(out_, name);
      out_ += ':';
      writeAttribute(attribute, entries.get(name), Trail(at, name));
    }
    out_ += '}';
  }

  // A block's element goes through its schema when it is a map; a null element has no members to
  // write and becomes a plain null.
  void writeElement(const Attribute& attribute, const Value& element, const Trail& at) {
    if (element.isUnknown()) return unknownAt(at);
    if (const Block* block = attribute.elementBlock(); block != nullptr && element.is(Kind::Map)) {
      return writeObject(block->attributes, element, at);
    }
    writePrimitive(element);
  }

  void writePrimitive(const Value& value) {
    if (value.is(Kind::String)) return writeString(out_, value.asString());
    if (value.is(Kind::Int)) return writeInteger(out_, value.asInt());
    if (value.is(Kind::Float)) return writeFloat(out_, value.asFloat());
    if (value.is(Kind::Bool)) {
      out_ += value.asBool() ? "true" : "false";
      return;
    }
    // Reached by a null Value, which matches none of the kinds above.
    out_ += "null";
  }

  // The null keeps the member or array position in the text, while the path tells it apart from a
  // real null. Given that list, listedUnknown turns it back into an unknown.
  void unknownAt(const Trail& at) {
    unknown_.push_back(at.path());
    out_ += "null";
  }

  std::string& out_;
  std::vector<Path>& unknown_;
};

// A fixed default in the schema's tree: its text as a state would carry it, read back.
Tree defaultJson(const Attribute& attribute, const Value& fixed) {
  std::string text;
  std::vector<Path> unknown;
  // The empty trail and the list of unknowns serve the encoder's interface; the paths are not used
  // afterwards.
  Encoder(text, unknown).writeAttribute(attribute, fixed, Trail());
  return Tree::parse(text);
}

// A plain attribute is described by its kind's name, a collection by an array of its own kind and
// its elements' kind.
Tree typeJson(const Attribute& attribute) {
  if (!attribute.elementKind()) return std::string(kindName(attribute.kind()));
  return Tree::array({std::string(kindName(attribute.kind())), std::string(kindName(*attribute.elementKind()))});
}

// A bound as the attribute's numbers are written: whole for whole numbers.
Tree boundJson(const Attribute& attribute, double bound) {
  // Comparing an absent element kind gives false. A bound of 10 is thus written as 10 for an int
  // or a list of ints, and as 10.0 for a float.
  bool whole = attribute.kind() == Kind::Int || attribute.elementKind() == Kind::Int;
  return whole ? Tree(static_cast<std::int64_t>(bound)) : Tree(bound);
}

// The first seven members are present for every attribute. Those added below appear when they
// apply, so a reader must take a missing one as not set.
Tree attributeJson(const Attribute& attribute) {
  Tree out = {
      {"type", typeJson(attribute)},
      {"required", attribute.isRequired()},
      {"optional", attribute.isOptional()},
      {"computed", attribute.isComputed()},
      {"sensitive", attribute.isSensitive()},
      {"force_new", attribute.isForceNew()},
      {"description", attribute.description()},
  };
  // Tests the pointer, not the value, so a default of false or 0 is still published.
  if (const Value* fixed = attribute.fixedDefault()) out["default"] = defaultJson(attribute, *fixed);
  // Publishes the variable's name; its value is not read here.
  if (const EnvDefault* env = attribute.envDefaultOf()) out["default_env"] = env->variable;
  // A function has no JSON form, so its presence is all that is told.
  if (attribute.hasDefaultFunc()) out["default_func"] = true;
  if (attribute.hasDistinctZero()) out["distinct_zero"] = true;
  if (!attribute.allowedValues().empty()) out["allowed_values"] = attribute.allowedValues();
  if (!attribute.allowedKeys().empty()) out["allowed_keys"] = attribute.allowedKeys();
  if (attribute.allowsAnyCase() && !attribute.allowedValues().empty()) out["allowed_any_case"] = true;
  if (attribute.least()) out["minimum"] = boundJson(attribute, *attribute.least());
  if (attribute.most()) out["maximum"] = boundJson(attribute, *attribute.most());
  return out;
}

// Declared ahead because blocks nest: blockJson and blockTypeJson call each other, one level of
// blocks at a time.
Tree blockJson(const Schema& schema, bool topLevel);

// The attribute must be a block, as elementBlock() is dereferenced below; blockJson checks
// isBlock() before calling.
Tree blockTypeJson(const Attribute& attribute) {
  Tree out = {
      {"nesting", attribute.kind() == Kind::Set ? "set" : "list"},
      {"required", attribute.isRequired()},
      {"min_items", attribute.minItems()},
      {"max_items", attribute.maxItems()},
      {"attribute_form", attribute.hasAttributeForm()},
      {"description", attribute.description()},
      {"block", blockJson(attribute.elementBlock()->attributes, false)},
  };
  // Only where it holds, as a data source's blocks, which the configuration cannot give.
  if (attribute.isComputedOnly()) out["computed"] = true;
  return out;
}

Tree blockJson(const Schema& schema, bool topLevel) {
  // Started as objects explicitly: a default tree is null, and a schema without attributes or
  // blocks should give {} for them.
  Tree attributes = Tree::object();
  Tree blocks = Tree::object();
  for (const auto& [name, attribute] : schema) {
    if (attribute.isBlock()) {
      blocks[name] = blockTypeJson(attribute);
    } else {
      attributes[name] = attributeJson(attribute);
    }
  }
  Tree out = {{"attributes", std::move(attributes)}, {"blocks", std::move(blocks)}};
  // Provider and data source schemas keep this 0; definitionJson replaces it with a resource's own
  // version.
  if (topLevel) out["version"] = 0;
  return out;
}

// A type's block also carries its summary and, for a resource, whether it can be imported.
Tree definitionJson(const ResourceDefinition& resource) {
  Tree out = blockJson(resource.schema, true);
  out["version"] = resource.schemaVersion;
  out["description"] = resource.description;
  out["importable"] = resource.importById;
  if (resource.importById && !resource.importIdentifier.description.empty()) {
    out["import_identifier"] = {{"description", resource.importIdentifier.description},
                                {"example", resource.importIdentifier.example}};
  }
  return out;
}

Tree definitionJson(const DataSourceDefinition& dataSource) {
  Tree out = blockJson(dataSource.schema, true);
  out["description"] = dataSource.description;
  return out;
}

// Serves resources and data sources alike: the definition's type selects the definitionJson
// overload.
template <class Definitions>
Tree schemasJson(const Definitions& definitions) {
  Tree out = Tree::object();
  for (const auto& [type, definition] : definitions) out[type] = definitionJson(definition);
  return out;
}

}  // namespace

Decoded decodeConfig(const Schema& schema, json::Element config, const std::vector<Path>& unknown) {
  return Decoder(Origin::Config, unknown).run(schema, config);
}

Decoded decodeState(const Schema& schema, json::Element state, const std::vector<Path>& unknown) {
  return Decoder(Origin::State, unknown).run(schema, state);
}

Encoded encodeState(const Schema& schema, const Value& state) {
  Encoded encoded;
  Encoder(encoded.text, encoded.unknown).run(schema, state);
  return encoded;
}

// A member given as null is found and returned, unlike an absent one; a non-object holds none. The
// loop runs on after a match because a later duplicate wins: {"a":1,"a":2} gives 2 for a, in line
// with sortedMembers.
std::optional<json::Element> member(json::Element object, std::string_view name) {
  std::optional<json::Element> found;
  if (object.kind() != json::Node::Kind::Object) return found;
  for (const auto& [key, value] : object.members()) {
    if (key == name) found = value;
  }
  return found;
}

// Null means no paths, and an inner [] is the empty path. Unlike the decoding of values, the first
// malformed path fails the whole list.
base::Result<std::vector<Path>> decodePaths(json::Element paths) {
  constexpr const char* kNotAPath = "a path must be an array of strings and integers";
  if (paths.isNull()) return std::vector<Path>{};
  if (paths.kind() != json::Node::Kind::Array) return base::fail("a list of paths must be an array");
  std::vector<Path> decoded;
  decoded.reserve(paths.items().size());
  for (json::Element steps : paths.items()) {
    if (steps.kind() != json::Node::Kind::Array) return base::fail(kNotAPath);
    Path path;
    for (json::Element step : steps.items()) {
      if (step.kind() == json::Node::Kind::String) {
        path.emplace_back(std::string(step.string()));
        continue;
      }
      // A step that is neither string nor number is given the Float kind, so that one test refuses
      // true, null, 1.5 and also 1.0; an index must be written without a fraction or exponent.
      WireNumber number = isNumberKind(step) ? readNumber(step.numberText()) : WireNumber{WireNumber::Kind::Float};
      if (number.kind == WireNumber::Kind::Float) return base::fail(kNotAPath);
      // An index past int64 was always taken as its two's complement; no element has one.
      path.emplace_back(number.kind == WireNumber::Kind::Integer ? number.integer
                                                                 : static_cast<std::int64_t>(number.unsignedInteger));
    }
    decoded.push_back(std::move(path));
  }
  return decoded;
}

Tree encodePath(const Path& path) {
  Tree steps = Tree::array();
  for (const auto& step : path) {
    // Each step keeps its own JSON type, string or integer, which is how decodePaths tells a name
    // from an index.
    std::visit([&](const auto& s) { steps.push_back(s); }, step);
  }
  return steps;
}

Tree encodePaths(const std::vector<Path>& paths) {
  Tree out = Tree::array();
  for (const auto& path : paths) out.push_back(encodePath(path));
  return out;
}

// "attribute" is written even without a path, as null. The two members added after the push appear
// when they have something to say.
Tree encodeDiagnostics(const Diagnostics& diagnostics) {
  Tree out = Tree::array();
  for (const auto& diagnostic : diagnostics) {
    out.push_back({
        {"severity", diagnostic.severity == Severity::Error ? "error" : "warning"},
        {"summary", diagnostic.summary},
        {"detail", diagnostic.detail},
        {"attribute", diagnostic.attribute ? encodePath(*diagnostic.attribute) : Tree(nullptr)},
    });
    if (diagnostic.mayHaveTakenEffect) out.back()["may_have_taken_effect"] = true;
    if (auto cause = causeName(diagnostic.cause); !cause.empty()) out.back()["cause"] = std::string(cause);
  }
  return out;
}

Tree encodeSchema(const ProviderDefinition& provider) {
  return {
      {"provider", blockJson(provider.schema, true)},
      {"resources", schemasJson(provider.resources)},
      {"data_sources", schemasJson(provider.dataSources)},
  };
}

// Starts a member: comma if needed, name and colon, leaving the value to the caller. Names must
// strictly ascend, so a repeat also trips the assert. An empty last_ marks the first member. Since
// last_ is a view, the name's characters must stay alive until the next call.
void ResultText::name(std::string_view name) {
  assert(last_.empty() || last_ < name);
  if (!last_.empty()) out_ += ',';
  last_ = name;
  writeString(out_, name);
  out_ += ':';
}

ResultText& ResultText::member(std::string_view name, const Tree& value) {
  // The parameter hides the method of the same name, hence this->.
  this->name(name);
  writeJson(out_, value);
  return *this;
}

// The result is equal in content but not byte for byte: {"b":1,"a":2} is written as {"a":2,"b":1}.
ResultText& ResultText::echo(std::string_view name, json::Element value) {
  this->name(name);
  writeElement(out_, value);
  return *this;
}

// Encodes straight into the result's buffer, without a separate text for the state. The returned
// paths are known once the state is written, so a member that reports them must have a name that
// sorts after this one.
std::vector<Path> ResultText::state(std::string_view name, const Schema& schema, const Value& state) {
  this->name(name);
  std::vector<Path> unknown;
  Encoder(out_, unknown).run(schema, state);
  return unknown;
}

// Closes the object and moves the buffer out, so the writer is spent afterwards. Without any
// members the text is {}.
std::string ResultText::take() && {
  out_ += '}';
  return std::move(out_);
}

}  // namespace plugin
