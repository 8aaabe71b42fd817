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
  Decoder(Origin origin, const std::vector<Path>& unknown)
      : origin_(origin), unknown_(unknown.begin(), unknown.end()) {}

  Decoded run(const Schema& schema, const json& object) {
    Value value;
    if (object.is_object()) {
      value = decodeObject(schema, object, Trail());
    } else if (!object.is_null()) {
      diagnostics_.push_back(
          error("the value must be an object", std::nullopt, std::string("got ") + object.type_name()));
    }
    return {std::move(value), std::move(diagnostics_)};
  }

 private:
  Value decodeObject(const Schema& schema, const json& object, const Trail& at) {
    if (origin_ == Origin::Config) {
      for (const auto& [name, member] : object.items()) {
        if (schema.contains(name)) continue;
        Path path = Trail(at, name).path();
        diagnostics_.push_back(error(base::format("undeclared attribute \"%s\"", pathText(path)), path,
                                     "the schema declares no attribute of this name here"));
      }
    }
    static const json kAbsent;
    Value::Entries entries;
    for (const auto& [name, attribute] : schema) {
      auto member = object.find(name);
      entries.emplace_hint(entries.end(), name,
                           decodeAttribute(attribute, member != object.end() ? *member : kAbsent, Trail(at, name)));
    }
    return Value::map(std::move(entries));
  }

  bool listedUnknown(const Trail& at) const { return !unknown_.empty() && unknown_.contains(at.path()); }

  Value decodeAttribute(const Attribute& attribute, const json& value, const Trail& at) {
    if (listedUnknown(at)) return Value::unknown();
    if (value.is_null()) return Value();
    switch (attribute.kind()) {
      case Kind::List:
      case Kind::Set: return decodeItems(attribute, value, at);
      case Kind::Map: return decodeEntries(attribute, value, at);
      default: return decodePrimitive(attribute.kind(), value, at, &attribute);
    }
  }

  Value decodeItems(const Attribute& attribute, const json& value, const Trail& at) {
    if (!value.is_array()) return wrongKind(at, typeText(attribute), value);
    // Without attribute form, zero blocks is how a configuration leaves the blocks out.
    bool noBlocks = origin_ == Origin::Config && attribute.isBlock() && !attribute.hasAttributeForm() && value.empty();
    if (noBlocks) return Value();
    Value::Items items;
    items.reserve(value.size());
    std::int64_t index = 0;
    for (const auto& element : value) items.push_back(decodeElement(attribute, element, Trail(at, index++)));
    return attribute.kind() == Kind::Set ? Value::set(std::move(items)) : Value::list(std::move(items));
  }

  Value decodeEntries(const Attribute& attribute, const json& value, const Trail& at) {
    if (!value.is_object()) return wrongKind(at, typeText(attribute), value);
    Value::Entries entries;
    for (const auto& [key, element] : value.items()) {
      entries.emplace_hint(entries.end(), key, decodeElement(attribute, element, Trail(at, key)));
    }
    return Value::map(std::move(entries));
  }

  Value decodeElement(const Attribute& attribute, const json& element, const Trail& at) {
    if (listedUnknown(at)) return Value::unknown();
    if (const Block* block = attribute.elementBlock()) {
      if (!element.is_object()) return wrongKind(at, "block", element);
      return decodeObject(block->attributes, element, at);
    }
    return decodePrimitive(attribute.elementKind().value_or(Kind::String), element, at, nullptr);
  }

  // `whole`: the attribute whose type a wrong kind names; without it, the element's kind.
  Value decodePrimitive(Kind kind, const json& value, const Trail& at, const Attribute* whole) {
    switch (kind) {
      case Kind::String:
        if (value.is_string()) return Value(value.get_ref<const std::string&>());
        break;
      case Kind::Int:
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
          return wrongKind(at, "int (64-bit)", value);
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
    return wrongKind(at, whole != nullptr ? typeText(*whole) : std::string(kindName(kind)), value);
  }

  Value wrongKind(const Trail& at, std::string_view expected, const json& value) {
    Path path = at.path();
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
    json object = state.isNull() ? json(nullptr) : encodeObject(schema, state, Trail());
    return {std::move(object), std::move(unknown_)};
  }

  json encodeAttribute(const Attribute& attribute, const Value& value, const Trail& at) {
    if (value.isUnknown()) return unknownAt(at);
    if (value.is(Kind::List) || value.is(Kind::Set)) {
      json array = json::array();
      array.get_ref<json::array_t&>().reserve(value.asList().size());
      std::int64_t index = 0;
      for (const auto& element : value.asList()) array.push_back(encodeElement(attribute, element, Trail(at, index++)));
      return array;
    }
    if (value.is(Kind::Map)) {
      json object = json::object();
      auto& members = object.get_ref<json::object_t&>();
      for (const auto& [key, element] : value.asMap()) {
        members.emplace_hint(members.end(), key, encodeElement(attribute, element, Trail(at, key)));
      }
      return object;
    }
    return encodePrimitive(value);
  }

 private:
  json encodeObject(const Schema& schema, const Value& object, const Trail& at) {
    json members = json::object();
    auto& map = members.get_ref<json::object_t&>();
    for (const auto& [name, attribute] : schema) {
      map.emplace_hint(map.end(), name, encodeAttribute(attribute, object.get(name), Trail(at, name)));
    }
    return members;
  }

  json encodeElement(const Attribute& attribute, const Value& element, const Trail& at) {
    if (element.isUnknown()) return unknownAt(at);
    if (const Block* block = attribute.elementBlock(); block != nullptr && element.is(Kind::Map)) {
      return encodeObject(block->attributes, element, at);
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

  json unknownAt(const Trail& at) {
    unknown_.push_back(at.path());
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
  if (const Value* fixed = attribute.fixedDefault())
    out["default"] = Encoder().encodeAttribute(attribute, *fixed, Trail());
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
