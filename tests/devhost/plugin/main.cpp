// The plug-in that the development host's tests drive: no service behind it, objects that
// live only in the state, and a few that misbehave on purpose.
//   test_thing    name forces a replacement, secret is sensitive, note is free text, serial
//                 is computed; nap_ms makes the create take that long; part is a list of
//                 blocks whose key is sensitive
//   test_crash    the plug-in exits in the middle of the create
//   test_hang     the create never ends
//   test_lookup   a data source: value is the provider's prefix ("value-of-" unless the
//                 provider block sets one) and the key
// What a person changed by hand in the service a test_thing stands for, its read finds in
// the environment variable DEVHOST_TEST_OUTSIDE, one entry per object by identifier:
//   "thing-a=note:by hand;thing-b=gone;thing-c=trash"
// an attribute's new text; gone; or gone with the warning that it is in the trash.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "base/log.hpp"
#include "plugin/handle.hpp"
#include "plugin/server/serve.hpp"

namespace {

using plugin::Meta;
using plugin::ResourceHandle;

base::Status keepState(ResourceHandle&, const Meta&) { return {}; }

base::Status readThing(ResourceHandle& d, const Meta&) {
  const char* outside = std::getenv("DEVHOST_TEST_OUTSIDE");
  std::string_view entries = outside != nullptr ? outside : "";
  while (!entries.empty()) {
    std::string_view entry = entries.substr(0, entries.find(';'));
    entries.remove_prefix(std::min(entries.size(), entry.size() + 1));
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || entry.substr(0, equals) != d.id()) continue;
    std::string_view change = entry.substr(equals + 1);
    if (change == "gone" || change == "trash") {
      if (change == "trash") d.warn("it is in the service's trash");
      d.assignId("");
      return {};
    }
    std::size_t colon = change.find(':');
    if (colon == std::string_view::npos) return base::failf("DEVHOST_TEST_OUTSIDE: no change in %s", entry);
    if (auto stored = d.store(change.substr(0, colon), std::string(change.substr(colon + 1))); !stored) return stored;
  }
  return {};
}

base::Status forget(ResourceHandle& d, const Meta&) {
  d.assignId("");
  return {};
}

plugin::ResourceDefinition thing() {
  return {
      .schema = {{"name", plugin::string().required().forceNew()},
                 {"size", plugin::integer().optional()},
                 {"secret", plugin::string().optional().sensitive()},
                 {"note", plugin::string().optional()},
                 {"nap_ms", plugin::integer().optional()},
                 {"serial", plugin::string().computed()},
                 {"part", plugin::listOf(plugin::Block{{{"label", plugin::string().optional()},
                                                        {"key", plugin::string().optional().sensitive()}}})
                              .optional()}},
      .create = [](ResourceHandle& d, const Meta&) -> base::Status {
        std::string name = d.value("name").asString();
        base::logf("[INFO] create of %s begins", name);
        std::this_thread::sleep_for(std::chrono::milliseconds(d.value("nap_ms").asInt()));
        d.assignId("thing-" + name);
        base::logf("[INFO] create of %s ends", name);
        return d.store("serial", "serial-" + name);
      },
      .read = readThing,
      .update = keepState,
      .remove = forget,
      .importById = false,
  };
}

plugin::ResourceDefinition crash() {
  return {
      .schema = {{"name", plugin::string().required()}},
      .create = [](ResourceHandle&, const Meta&) -> base::Status {
        base::log("[INFO] test_crash is going down");
        std::_Exit(7);
      },
      .read = keepState,
      .update = keepState,
      .remove = forget,
      .importById = false,
  };
}

plugin::ResourceDefinition hang() {
  return {
      .schema = {{"name", plugin::string().required()}},
      .create = [](ResourceHandle&, const Meta&) -> base::Status {
        base::log("[INFO] test_hang begins to wait");
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return {};
      },
      .read = keepState,
      .update = keepState,
      .remove = forget,
      .importById = false,
  };
}

struct Settings {
  std::string prefix;
};

plugin::DataSourceDefinition lookup() {
  return {
      .schema = {{"key", plugin::string().required()}, {"value", plugin::string().computed()}},
      .read = [](ResourceHandle& d, const Meta& meta) -> base::Status {
        std::string key = d.value("key").asString();
        d.assignId("lookup-" + key);
        return d.store("value", meta.get<Settings>()->prefix + key);
      },
  };
}

plugin::ProviderDefinition testProvider() {
  return {
      .schema = {{"prefix", plugin::string().optional().sensitive()}},
      .resources = {{"test_thing", thing()}, {"test_crash", crash()}, {"test_hang", hang()}},
      .dataSources = {{"test_lookup", lookup()}},
      .configure = [](ResourceHandle& config) -> base::Result<Meta> {
        auto prefix = config.valueIfSet("prefix");
        return Meta::of(Settings{prefix.set ? prefix.value.asString() : "value-of-"});
      },
  };
}

}  // namespace

int main() { return plugin::serve(testProvider); }
