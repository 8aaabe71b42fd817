#include "plugin/wire.hpp"

#include <cstdint>
#include <limits>
#include <set>

#include "base/format.hpp"

namespace plugin {

namespace {

using nlohmann::json;

enum class Origin { Config, State };

class Decoder {
 public:
  Decoder(Origin origin, const std::vector<Path>& unknown) : origin_(origin), unknown_(unknown.begin(), unknown.end()) {}

  Decoded run(const Schema& schema, const json& object) {
    Value value;
    if (object.is_object()) {
      value = decodeObject(schema, object, {});
    } else if (!object.is_null()) {
      diagnostics_.push_back(error("the value must be an object", std::nullopt, std::string("got ") + object.type_name()));
    }
    return {std::move(value), std::move(diagnostics_)};
  }

 private:
  Value decodeObject(const Schema& schema, const json& object, const Path& path) {
    for (const auto& [name, member] : object.items()) {
      if (origin_ == Origin::Config && !schema.contains(name)) {
        Path at = child(path, name);
        diagnostics_.push_back(error(base::format("undeclared attribute \"%s\"", pathText(at)), at,
                                     "the schema declares no attribute of this name here"));
      }
    }
    static const json kAbsent;
    Value::Entries entries;
    for (const auto& [name, attribute] : schema) {
      auto member = object.find(name);
      entries.emplace(name, decodeAttribute(attribute, member != object.end() ? *member : kAbsent, child(path, name)));
    }
    return Value::map(std::move(entries));
  }

  Value decodeAttribute(const Attribute& attribute, const json& value, const Path& path) {
    if (unknown_.contains(path)) return Value::unknown();
    if (value.is_null()) return Value();
    switch (attribute.kind()) {
      case Kind::List:
      case Kind::Set: return decodeItems(attribute, value, path);
      case Kind::Map: return decodeEntries(attribute, value, path);
      default: return decodePrimitive(attribute.kind(), value, path, typeText(attribute));
    }
  }

  Value decodeItems(const Attribute& attribute, const json& value, const Path& path) {
    if (!value.is_array()) return wrongKind(path, typeText(attribute), value);
    // Without attribute form, zero blocks is how a configuration leaves the blocks out.
    bool noBlocks = origin_ == Origin::Config && attribute.isBlock() && !attribute.hasAttributeForm() && value.empty();
    if (noBlocks) return Value();
    Value::Items items;
    std::int64_t index = 0;
    for (const auto& element : value) items.push_back(decodeElement(attribute, element, child(path, index++)));
    return attribute.kind() == Kind::Set ? Value::set(std::move(items)) : Value::list(std::move(items));
  }

  Value decodeEntries(const Attribute& attribute, const json& value, const Path& path) {
    if (!value.is_object()) return wrongKind(path, typeText(attribute), value);
    Value::Entries entries;
    for (const auto& [key, element] : value.items()) entries.emplace(key, decodeElement(attribute, element, child(path, key)));
    return Value::map(std::move(entries));
  }

  Value decodeElement(const Attribute& attribute, const json& element, const Path& path) {
    if (unknown_.contains(path)) return Value::unknown();
    if (const Block* block = attribute.elementBlock()) {
      if (!element.is_object()) return wrongKind(path, "block", element);
      return decodeObject(block->attributes, element, path);
    }
    Kind kind = attribute.elementKind().value_or(Kind::String);
    return decodePrimitive(kind, element, path, std::string(kindName(kind)));
  }

  Value decodePrimitive(Kind kind, const json& value, const Path& path, const std::string& expected) {
    switch (kind) {
      case Kind::String:
        if (value.is_string()) return Value(value.get<std::string>());
        break;
      case Kind::Int:
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
          return wrongKind(path, "int (64-bit)", value);
        }
        if (value.is_number_integer()) return Value(value.get<std::int64_t>());
        break;
      case Kind::Float:
        if (value.is_number()) return Value(value.get<double>());
        break;
      case Kind::Bool:
        if (value.is_boolean()) return Value(value.get<bool>());
        break;
      default: break;
    }
    return wrongKind(path, expected, value);
  }

  Value wrongKind(const Path& path, std::string_view expected, const json& value) {
    diagnostics_.push_back(error(base::format("attribute \"%s\" must be %s", pathText(path), expected), path,
                                 std::string("got ") + value.type_name()));
    return Value();
  }

  Origin origin_;
  std::set<Path> unknown_;
  Diagnostics diagnostics_;
};

class Encoder {
 public:
  Encoded run(const Schema& schema, const Value& state) {
    json object = state.isNull() ? json(nullptr) : encodeObject(schema, state, {});
    return {std::move(object), std::move(unknown_)};
  }

  json encodeAttribute(const Attribute& attribute, const Value& value, const Path& path) {
    if (value.isUnknown()) return unknownAt(path);
    if (value.is(Kind::List) || value.is(Kind::Set)) {
      json array = json::array();
      std::int64_t index = 0;
      for (const auto& element : value.asList()) array.push_back(encodeElement(attribute, element, child(path, index++)));
      return array;
    }
    if (value.is(Kind::Map)) {
      json object = json::object();
      for (const auto& [key, element] : value.asMap()) object[key] = encodeElement(attribute, element, child(path, key));
      return object;
    }
    return encodePrimitive(value);
  }

 private:
  json encodeObject(const Schema& schema, const Value& object, const Path& path) {
    json members = json::object();
    for (const auto& [name, attribute] : schema) members[name] = encodeAttribute(attribute, object.get(name), child(path, name));
    return members;
  }

  json encodeElement(const Attribute& attribute, const Value& element, const Path& path) {
    if (element.isUnknown()) return unknownAt(path);
    if (const Block* block = attribute.elementBlock(); block != nullptr && element.is(Kind::Map)) {
      return encodeObject(block->attributes, element, path);
    }
    return encodePrimitive(element);
  }

  static json encodePrimitive(const Value& value) {
    if (value.is(Kind::String)) return value.asString();
    if (value.is(Kind::Int)) return value.asInt();
    if (value.is(Kind::Float)) return value.asFloat();
    if (value.is(Kind::Bool)) return value.asBool();
    return nullptr;
  }

  json unknownAt(const Path& path) {
    unknown_.push_back(path);
    return nullptr;
  }

  std::vector<Path> unknown_;
};

json typeJson(const Attribute& attribute) {
  if (!attribute.elementKind()) return std::string(kindName(attribute.kind()));
  return json::array({std::string(kindName(attribute.kind())), std::string(kindName(*attribute.elementKind()))});
}

json attributeJson(const Attribute& attribute) {
  json out = {
      {"type", typeJson(attribute)},
      {"required", attribute.isRequired()},
      {"optional", attribute.isOptional()},
      {"computed", attribute.isComputed()},
      {"sensitive", attribute.isSensitive()},
      {"force_new", attribute.isForceNew()},
      {"description", attribute.description()},
  };
  if (const Value* fixed = attribute.fixedDefault()) out["default"] = Encoder().encodeAttribute(attribute, *fixed, {});
  if (const EnvDefault* env = attribute.envDefaultOf()) out["default_env"] = env->variable;
  if (attribute.hasDefaultFunc()) out["default_func"] = true;
  if (!attribute.allowedValues().empty()) out["allowed_values"] = attribute.allowedValues();
  if (!attribute.allowedKeys().empty()) out["allowed_keys"] = attribute.allowedKeys();
  return out;
}

json blockJson(const Schema& schema, bool topLevel);

json blockTypeJson(const Attribute& attribute) {
  return {
      {"nesting", attribute.kind() == Kind::Set ? "set" : "list"},
      {"required", attribute.isRequired()},
      {"min_items", attribute.minItems()},
      {"max_items", attribute.maxItems()},
      {"attribute_form", attribute.hasAttributeForm()},
      {"description", attribute.description()},
      {"block", blockJson(attribute.elementBlock()->attributes, false)},
  };
}

json blockJson(const Schema& schema, bool topLevel) {
  json attributes = json::object();
  json blocks = json::object();
  for (const auto& [name, attribute] : schema) {
    if (attribute.isBlock()) {
      blocks[name] = blockTypeJson(attribute);
    } else {
      attributes[name] = attributeJson(attribute);
    }
  }
  json out = {{"attributes", std::move(attributes)}, {"blocks", std::move(blocks)}};
  if (topLevel) out["version"] = 0;
  return out;
}

// A type's block also carries its summary and, for a resource, whether it can be imported.
json definitionJson(const ResourceDefinition& resource) {
  json out = blockJson(resource.schema, true);
  out["description"] = resource.description;
  out["importable"] = resource.importById;
  if (resource.importById && !resource.importIdentifier.description.empty()) {
    out["import_identifier"] = {{"description", resource.importIdentifier.description},
                                {"example", resource.importIdentifier.example}};
  }
  return out;
}

json definitionJson(const DataSourceDefinition& dataSource) {
  json out = blockJson(dataSource.schema, true);
  out["description"] = dataSource.description;
  return out;
}

template <class Definitions>
json schemasJson(const Definitions& definitions) {
  json out = json::object();
  for (const auto& [type, definition] : definitions) out[type] = definitionJson(definition);
  return out;
}

}  // namespace

Decoded decodeConfig(const Schema& schema, const json& config, const std::vector<Path>& unknown) {
  return Decoder(Origin::Config, unknown).run(schema, config);
}

Decoded decodeState(const Schema& schema, const json& state, const std::vector<Path>& unknown) {
  return Decoder(Origin::State, unknown).run(schema, state);
}

Encoded encodeState(const Schema& schema, const Value& state) { return Encoder().run(schema, state); }

base::Result<std::vector<Path>> decodePaths(const json& paths) {
  if (paths.is_null()) return std::vector<Path>{};
  if (!paths.is_array()) return base::fail("a list of paths must be an array");
  std::vector<Path> decoded;
  for (const auto& steps : paths) {
    if (!steps.is_array()) return base::fail("a path must be an array of strings and integers");
    Path path;
    for (const auto& step : steps) {
      if (step.is_string()) {
        path.emplace_back(step.get<std::string>());
      } else if (step.is_number_integer()) {
        path.emplace_back(step.get<std::int64_t>());
      } else {
        return base::fail("a path must be an array of strings and integers");
      }
    }
    decoded.push_back(std::move(path));
  }
  return decoded;
}

json encodePath(const Path& path) {
  json steps = json::array();
  for (const auto& step : path) {
    std::visit([&](const auto& s) { steps.push_back(s); }, step);
  }
  return steps;
}

json encodePaths(const std::vector<Path>& paths) {
  json out = json::array();
  for (const auto& path : paths) out.push_back(encodePath(path));
  return out;
}

json encodeDiagnostics(const Diagnostics& diagnostics) {
  json out = json::array();
  for (const auto& diagnostic : diagnostics) {
    out.push_back({
        {"severity", diagnostic.severity == Severity::Error ? "error" : "warning"},
        {"summary", diagnostic.summary},
        {"detail", diagnostic.detail},
        {"attribute", diagnostic.attribute ? encodePath(*diagnostic.attribute) : json(nullptr)},
    });
  }
  return out;
}

json encodeSchema(const ProviderDefinition& provider) {
  return {
      {"provider", blockJson(provider.schema, true)},
      {"resources", schemasJson(provider.resources)},
      {"data_sources", schemasJson(provider.dataSources)},
  };
}

}  // namespace plugin
