#pragma once

// What a provider hands the framework.
//
//   plugin::ProviderDefinition{
//       .schema = {{"address", plugin::string().required().envDefault("SOME_ADDRESS", "")}},
//       .resources = {{"some_widget", widgetDefinition()}},
//       .dataSources = {{"some_lookup", lookupDefinition()}},
//       .configure = [](plugin::ResourceHandle& config) -> base::Result<plugin::Meta> {
//         return plugin::Meta::of(Client(config.value("address").asString()));
//       },
//   };
//
// Callbacks return an error or nothing; an error becomes one error diagnostic whose summary
// is its message. A resource without `update` has every change planned as a replacement.
// `importById` offers import: the given identifier is taken as is, then `read` runs.
// `checkPlan`, when given, runs after each plan that keeps or makes the object; its
// diagnostics join the plan's, and an error among them refuses the plan (the prior state
// still holds).
// `description` is the one-paragraph summary of a type that GetSchema hands the host (and
// the reference pages): what an object of the type is, written for a user of the service.
//
// Meta is the value that configure returns, handed unchanged and read-only to every
// resource and data-source callback, on many threads at once:
//   const Client* client = meta.get<Client>();   // null when it holds something else

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/error.hpp"
#include "plugin/diagnostics.hpp"
#include "plugin/schema.hpp"

namespace plugin {

class Meta {
 public:
  Meta() = default;

  template <class T>
  static Meta of(T value) {
    Meta meta;
    meta.value_ = std::make_shared<const T>(std::move(value));
    meta.type_ = &typeid(T);
    return meta;
  }

  template <class T>
  const T* get() const {
    if (type_ == nullptr || *type_ != typeid(T)) return nullptr;
    return static_cast<const T*>(value_.get());
  }

 private:
  std::shared_ptr<const void> value_;
  const std::type_info* type_ = nullptr;
};

using ResourceCallback = std::function<base::Status(ResourceHandle& handle, const Meta& meta)>;
using ConfigureCallback = std::function<base::Result<Meta>(ResourceHandle& config)>;
// Looks at a planned state (the handle's planned value; prior as planning saw it): warns of
// what the apply is sure to refuse, so that it shows before anything is changed, and
// refuses, as an error, what no apply could make the service hold.
using PlanCheck = std::function<Diagnostics(const ResourceHandle& planned)>;

// What import takes, for whoever reads the schema: what the identifier is and an example
// of its form.
struct ImportIdentifier {
  std::string description = {};  // "the user's e-mail address"
  std::string example = {};      // "alice@example.com"
};

// Members have initialisers so that designated initialisers may leave any of them out.
struct ResourceDefinition {
  std::string description = {};
  Schema schema = {};
  ResourceCallback create = {};
  ResourceCallback read = {};
  ResourceCallback update = {};
  ResourceCallback remove = {};
  bool importById = false;
  ImportIdentifier importIdentifier = {};
  PlanCheck checkPlan = {};
  // The version of the form of the type's state, raised whenever a state written before
  // could hold what a later one means otherwise.
  int schemaVersion = 0;
};

struct DataSourceDefinition {
  std::string description = {};
  Schema schema = {};
  ResourceCallback read = {};
  // Arguments of which a configuration gives exactly one, such as {"id", "name"} for a
  // lookup by either; validation refuses none or several, at the place of the argument.
  std::vector<std::string> exactlyOneOf = {};
};

struct ProviderDefinition {
  Schema schema = {};
  std::map<std::string, ResourceDefinition> resources = {};
  std::map<std::string, DataSourceDefinition> dataSources = {};
  ConfigureCallback configure = {};
};

// The computed string attribute that every resource and data source carries.
inline constexpr const char* kIdAttribute = "id";

// The schema with the computed string attribute `id` added (replacing one of that name,
// unless that one may be given, as a data source that looks an object up by it declares).
// The Dispatcher applies it to every resource and data source; the plain operations
// (planning, apply, read, import) expect schemas that carry it.
Schema withIdAttribute(Schema schema);

}  // namespace plugin
