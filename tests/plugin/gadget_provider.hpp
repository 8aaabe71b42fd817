/*
 * Passes a client through the framework: configure puts a Client into a Meta value, the resource
 * callbacks take it out with clientOf, and the store behind it is keyed by identifier. Callbacks
 * report through the handle, with attribute values in store and the object's existence in
 * assignId, where an empty identifier means that it is gone. A successful create ends with the
 * read callback, so name and serial in the state come from what the store holds.
 */
#pragma once

// A small provider for the framework's tests: gadgets kept in an in-memory store that
// stands in for a remote service. Names steer the callbacks into their failure paths:
//   "explode"      create throws
//   "half-made"    create assigns an identifier, then fails
//   "refused"      create fails before assigning one
//   "vanish"       update assigns the empty identifier
// The provider's `endpoint` "unreachable" makes configure fail.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace gadgets {

// Each public method locks the mutex, so callers need no lock of their own. A method must not call
// another one while holding it, as the mutex is not recursive.
class Store {
 public:
  // The counter only goes up, so an id is not reused after an erase. The first one is g-1.
  std::string add(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::string id = "g-" + std::to_string(++created_);
    names_[id] = name;
    return id;
  }
  std::optional<std::string> find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto found = names_.find(id);
    if (found == names_.end()) return std::nullopt;
    return found->second;
  }
  // An id that is not in the map is added, without touching the counter.
  void rename(const std::string& id, const std::string& name) {
    std::lock_guard lock(mutex_);
    names_[id] = name;
  }
  bool erase(const std::string& id) {
    std::lock_guard lock(mutex_);
    return names_.erase(id) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> names_;
  int created_ = 0;
};

// The callbacks use only the store; endpoint and retries are there for tests to inspect. It is
// filled by position, so the member order matters.
struct Client {
  std::string endpoint;
  std::int64_t retries = 0;
  std::shared_ptr<Store> store;
};

// get gives null when meta holds another type, such as the int that one test passes.
inline base::Result<const Client*> clientOf(const plugin::Meta& meta) {
  const Client* client = meta.get<Client>();
  if (client == nullptr) return base::fail("meta holds no gadget client");
  return client;
}

inline base::Status readGadget(plugin::ResourceHandle& handle, const plugin::Meta& meta) {
  auto client = clientOf(meta);
  if (!client) return std::unexpected(client.error());
  auto name = (*client)->store->find(handle.id());
  if (!name) {
    // A missing gadget is a successful read: the empty identifier alone says that it is gone.
    handle.assignId("");
    return {};
  }
  if (auto stored = handle.store("name", *name); !stored) return stored;
  return handle.store("serial", "serial-" + handle.id());
}

// Where a failure falls relative to assignId decides what the caller is left with: explode and
// refused stop before the store is touched, while half-made stops once the gadget exists and has
// its id, but before serial is stored.
inline base::Status createGadget(plugin::ResourceHandle& handle, const plugin::Meta& meta) {
  auto client = clientOf(meta);
  if (!client) return std::unexpected(client.error());
  std::string name = handle.value("name").asString();
  if (name == "explode") throw std::runtime_error("boom");
  if (name == "refused") return base::failf("error creating gadget %s. refused", name);
  handle.assignId((*client)->store->add(name));
  if (name == "half-made") return base::failf("error tagging gadget %s", name);
  return readGadget(handle, meta);
}

inline base::Status updateGadget(plugin::ResourceHandle& handle, const plugin::Meta& meta) {
  auto client = clientOf(meta);
  if (!client) return std::unexpected(client.error());
  std::string name = handle.value("name").asString();
  // Returns before the rename, so the gadget stays in the store under its old name and a later
  // delete still finds it.
  if (name == "vanish") {
    handle.assignId("");
    return {};
  }
  (*client)->store->rename(handle.id(), name);
  return readGadget(handle, meta);
}

inline base::Status deleteGadget(plugin::ResourceHandle& handle, const plugin::Meta& meta) {
  auto client = clientOf(meta);
  if (!client) return std::unexpected(client.error());
  if (!(*client)->store->erase(handle.id())) return base::failf("gadget %s not found", handle.id());
  handle.assignId("");
  return {};
}

inline plugin::ResourceDefinition gadgetResource() {
  return {
      .description = "A gadget kept in the store.",
      .schema =
          {
              {"name", plugin::string().required().description("Name of the gadget")},
              {"size", plugin::integer().optional().defaultValue(1)},
              {"serial", plugin::string().computed()},
              {"secret", plugin::string().optional().sensitive()},
              {"zone", plugin::string().optional().forceNew()},
              {"part", plugin::listOf(plugin::Block{{{"label", plugin::string().required()},
                                                     {"weight", plugin::floating().optional()}}})
                           .optional()
                           .maxItems(3)
                           .attributeForm()},
          },
      .create = createGadget,
      .read = readGadget,
      .update = updateGadget,
      .remove = deleteGadget,
      .importById = true,
  };
}

// Uses no client, so it works with any meta value. Defaults are applied before the callback runs:
// without a kind in the config, serial becomes plain-serial.
inline plugin::DataSourceDefinition lookupDataSource() {
  return {
      .schema = {{"name", plugin::string().required()},
                 {"kind", plugin::string().optional().defaultValue("plain")},
                 {"serial", plugin::string().computed()}},
      .read = [](plugin::ResourceHandle& handle, const plugin::Meta&) -> base::Status {
        handle.assignId("lookup-" + handle.value("name").asString());
        return handle.store("serial", handle.value("kind").asString() + "-serial");
      },
  };
}

// The configure callback holds its own shared pointer, so the store outlives the caller's copy,
// and clients from repeated configures see the same gadgets.
inline plugin::ProviderDefinition provider(std::shared_ptr<Store> store) {
  return {
      .schema = {{"endpoint", plugin::string().required().envDefault("GADGET_TEST_ENDPOINT", "")},
                 {"token", plugin::string().optional().sensitive()},
                 {"retries", plugin::integer().optional().defaultValue(3)}},
      .resources = {{"gadget_widget", gadgetResource()}},
      .dataSources = {{"gadget_lookup", lookupDataSource()}},
      .configure = [store](plugin::ResourceHandle& config) -> base::Result<plugin::Meta> {
        std::string endpoint = config.value("endpoint").asString();
        if (endpoint == "unreachable") return base::failf("failed to configure gadgets: %s", endpoint);
        return plugin::Meta::of(Client{endpoint, config.value("retries").asInt(), store});
      },
  };
}

}  // namespace gadgets
