/*
 * Builds two data sources for each object type that has a resource: one that reads a single object
 * and one that lists many. The single lookup settles on an identifier, by a name search if need
 * be, and then runs the resource's own read on it. The list sends tags to the service as search
 * conditions, applies the name pattern here, and stores two parallel lists. Each read closure
 * holds its own copy of the type description, so the definitions do not depend on the walk that
 * made them.
 */
#include "provider/data_sources.hpp"

#include <algorithm>
#include <optional>
#include <regex>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "provider/common.hpp"
#include "provider/meta.hpp"
#include "provider/types.hpp"

namespace provider {

namespace {

using plugin::Value;

constexpr const char* kNameArgument = "name";
constexpr const char* kTagsArgument = "tags";
constexpr const char* kNameRegexArgument = "name_regex";
constexpr const char* kIdsAttribute = "ids";

// "alert targets" → "alert_targets": the attribute that lists the plural's objects.
std::string listName(std::string_view plural) {
  std::string name(plural);
  std::ranges::replace(name, ' ', '_');
  return name;
}

// The name a list is filtered on: the object's name, or its identifier where it has none.
template <class Service>
std::string listedName(const ObjectType<Service>& type, const typename Service::Record& record) {
  return type.nameOf != nullptr ? type.nameOf(record) : Service::identifier(record);
}

// Compiles the pattern and discards the result: the constructor throws on bad syntax, and the
// exception becomes a validation error that names the attribute.
plugin::ValidationResult validRegex(const Value& value, const std::string& name) {
  try {
    std::regex(value.asString(), std::regex::ECMAScript);
    return {};
  } catch (const std::regex_error& error) {
    return {.warnings = {}, .errors = {base::format("%s is not a valid regular expression: %s", name, error.what())}};
  }
}

// Starts from the resource's attributes as computed ones, then replaces the lookup arguments with
// entries that are both optional and computed, so each can be given or be filled by the read. The
// resource's schema must hold the type's identifier argument, unless that is the built-in one, and
// `name` when the type has names, since their descriptions are taken from there.
template <class Service>
plugin::Schema singularSchema(const ObjectType<Service>& type, const plugin::Schema& resource) {
  plugin::Schema schema = plugin::computedOnly(resource);
  std::string_view nameWord = type.nameOf != nullptr ? " Give it or `name`." : "";
  std::string idText = type.idArgument == plugin::kIdAttribute ? "The identifier of the object to look up."
                                                               : schema.at(std::string(type.idArgument)).description();
  schema.insert_or_assign(std::string(type.idArgument),
                          plugin::string().optional().computed().description(base::format("%s%s", idText, nameWord)));
  if (type.nameOf != nullptr) {
    schema.insert_or_assign(kNameArgument, plugin::string().optional().computed().description(
                                               base::format("%s Matched exactly; give it or `%s`.",
                                                            schema.at(kNameArgument).description(), type.idArgument)));
  }
  return schema;
}

// Finds the one object of the name, or says why there is none to read.
template <class Service>
base::Result<std::string> identifierNamed(const ObjectType<Service>& type, const Service& objects,
                                          const std::string& name) {
  // The type must have a name function, which the filter below calls unchecked.
  auto found = objects.Find({{.Key = std::string(type.nameKey), .Value = name, .MatchingMethod = "EXACT"}});
  if (!found) return base::failf("cannot look up the %s named \"%s\": %s", type.name, name, found.error().message);
  // The search may match more loosely than the name itself.
  std::erase_if(*found, [&](const auto& record) { return type.nameOf(record) != name; });
  // Counted after the exact comparison: if a search for "db" returns "db" and "DB", one is left
  // and the lookup succeeds.
  if (found->empty()) return base::failf("no %s named \"%s\"", type.name, name);
  if (found->size() > 1) {
    return base::failf("%d objects of %s are named \"%s\"; look the one meant up by its %s", found->size(), type.name,
                       name, type.idArgument);
  }
  return Service::identifier(found->front());
}

// The resource definition is made once, here; its schema shapes the data source and its read
// function is kept in the closure, so attributes are stored just as the resource stores them.
template <class Service>
plugin::DataSourceDefinition singular(const ObjectType<Service>& type) {
  plugin::ResourceDefinition resource = type.resource();
  std::vector<std::string> arguments{std::string(type.idArgument)};
  if (type.nameOf != nullptr) arguments.emplace_back(kNameArgument);
  std::string by = type.nameOf != nullptr ? base::format("by its `%s` or its `name`", type.idArgument)
                                          : base::format("by its `%s`", type.idArgument);
  return {
      .description = base::format("One existing object of `%s`, looked up %s, with that resource's attributes as the "
                                  "service holds them. The read fails unless exactly one object matches.",
                                  type.name, by),
      .schema = singularSchema(type, resource.schema),
      .read = [type, read = resource.read](plugin::ResourceHandle& d, const plugin::Meta& meta) -> base::Status {
        Service objects(orvanterOf(meta));
        // A given identifier skips the name search altogether; an empty one leads to it.
        std::string id = d.value(type.idArgument).asString();
        if (id.empty()) {
          auto named = identifierNamed(type, objects, d.value(kNameArgument).asString());
          if (!named) return std::unexpected(named.error());
          id = std::move(*named);
        }
        // Must come before the read, which is handed no identifier other than the one on the
        // handle.
        d.assignId(id);
        if (auto status = read(d, meta); !status) return status;
        // An identifier left empty by the read means that the object was not found; here that is
        // an error, where otherwise the read would succeed with nothing in it.
        if (d.id().empty()) return base::failf("no %s with %s \"%s\"", type.name, type.idArgument, id);
        // The built-in identifier is already on the handle; an argument of another name has to be
        // stored as well, or it would stay unfilled after a lookup by name.
        if (type.idArgument == plugin::kIdAttribute) return {};
        return d.store(type.idArgument, d.id());
      },
      .exactlyOneOf = std::move(arguments),
  };
}

// The element schema built first and the entries built in the read follow the same two conditions,
// on names and on the identifier argument, and have to change together.
template <class Service>
plugin::DataSourceDefinition plural(const ObjectType<Service>& type) {
  plugin::Schema element = {{"id", plugin::string().computed().description("The object's identifier.")}};
  if (type.nameOf != nullptr) element.emplace(kNameArgument, plugin::string().computed().description("Its name."));
  if (type.idArgument != plugin::kIdAttribute) {
    element.emplace(std::string(type.idArgument), plugin::string().computed().description(
                                                      base::format("Its %s, the same as `id`.", type.idArgument)));
  }
  // Has to agree with listedName, which picks the text that the pattern is tried on.
  std::string filtered = type.nameOf != nullptr ? "name" : std::string(type.idArgument);
  plugin::Schema schema = {
      {kNameRegexArgument,
       plugin::string()
           .optional()
           .validator(validRegex)
           .description(base::format(
               "Keeps the objects whose %s the regular expression (ECMAScript) matches somewhere.", filtered))},
      {listName(type.plural),
       plugin::listOf(plugin::Block{element})
           .computed()
           .description(base::format("The %s found, in the order the service lists them.", type.plural))},
      {kIdsAttribute,
       plugin::listOf(plugin::Kind::String)
           .computed()
           .description(base::format("The identifiers of the %s found, in the same order.", type.plural))},
  };
  if (type.tagged) {
    schema.emplace(kTagsArgument, plugin::setOf(plugin::Kind::String)
                                      .optional()
                                      .description("Keeps the objects that carry every one of these tags."));
  }
  return {
      .description = base::format("The existing %s (of `%s`) that every filter given keeps; none found is an empty "
                                  "list, not an error.",
                                  type.plural, type.name),
      .schema = std::move(schema),
      .read = [type](plugin::ResourceHandle& d, const plugin::Meta& meta) -> base::Status {
        std::vector<orvant::SearchCondition> conditions;
        std::string filters;
        if (type.tagged) {
          for (std::string& tag : decodeTags(d)) {
            // Copies the tag into the filter text before the next line moves it away. Tags a and b
            // with the pattern ^x give "tags=a,b name_regex=^x".
            filters += (filters.empty() ? "tags=" : ",") + tag;
            conditions.push_back({.Key = "tags", .Value = std::move(tag), .MatchingMethod = "EXACT"});
          }
        }
        std::string pattern = d.value(kNameRegexArgument).asString();
        std::optional<std::regex> keeps;
        if (!pattern.empty()) {
          // Compiled again because the validator keeps nothing; a bad pattern becomes an error
          // status instead of an exception leaving the read.
          try {
            keeps.emplace(pattern, std::regex::ECMAScript);
          } catch (const std::regex_error& error) {
            return base::failf("name_regex is not a valid regular expression: %s", error.what());
          }
          filters += (filters.empty() ? "" : " ") + ("name_regex=" + pattern);
        }
        auto found = Service(orvanterOf(meta)).Find(conditions);
        if (!found) return base::failf("cannot list %s: %s", type.plural, found.error().message);

        Value::Items listed;
        Value::Items ids;
        for (const auto& record : *found) {
          // A search, not a full match: "prod" keeps "my-prod-1", and "^prod$" keeps just "prod".
          // Without a pattern every record stays.
          if (keeps && !std::regex_search(listedName(type, record), *keeps)) continue;
          std::string id = Service::identifier(record);
          // The identifier is copied into the entries, as the last step of the loop moves it into
          // the list of identifiers.
          Value::Entries entries{{"id", Value(id)}};
          if (type.nameOf != nullptr) entries.emplace(kNameArgument, Value(type.nameOf(record)));
          if (type.idArgument != plugin::kIdAttribute) entries.emplace(std::string(type.idArgument), Value(id));
          listed.push_back(Value::map(std::move(entries)));
          ids.emplace_back(std::move(id));
        }
        // The same filters read the same list: the identifier says which.
        d.assignId(filters.empty() ? std::string(type.plural) : std::move(filters));
        // Both lists grew in the same pass, so position i of each is the same object.
        if (auto stored = d.store(listName(type.plural), Value::list(std::move(listed))); !stored) return stored;
        return d.store(kIdsAttribute, Value::list(std::move(ids)));
      },
  };
}

}  // namespace

// A type named "x" gives the keys "x" and "xs". emplace keeps the first definition if a key comes
// up twice.
std::map<std::string, plugin::DataSourceDefinition> lookupDataSources() {
  std::map<std::string, plugin::DataSourceDefinition> sources;
  forEachObjectType([&](const auto& type) {
    // The per-kind cloud integrations share no one resource to read through.
    if (type.resource == nullptr) return;
    sources.emplace(std::string(type.name), singular(type));
    sources.emplace(std::string(type.name) + "s", plural(type));
  });
  return sources;
}

}  // namespace provider
