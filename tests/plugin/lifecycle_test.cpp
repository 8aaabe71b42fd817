/*
 * Runs resources through plan, apply, read and import, data sources through read, and a provider
 * through configure, using the gadgets provider as the subject. Each call returns a state or meta
 * together with diagnostics, and exceptions thrown by callbacks come back as diagnostics too. A
 * null prior state asks for creation and a null planned state for deletion; a null resulting state
 * means there is no object to track. The store is shared between the tests and the client inside
 * the meta, so a test can change or inspect objects without going through the provider.
 */
#include "plugin/lifecycle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "gadget_provider.hpp"
#include "plugin/plan.hpp"
#include "value_printer.hpp"

namespace plugin {
namespace {

// GoogleTest builds a fresh fixture for each test, so identifiers start again at g-1 and a test
// may alter resource_ without affecting others.
class Lifecycle : public ::testing::Test {
 protected:
  Lifecycle() { resource_.schema = withIdAttribute(std::move(resource_.schema)); }

  // The planned state of a new gadget with the given name.
  Value plannedCreate(const char* name) {
    Plan plan = planResourceChange(resource_, Value(), Value::map({{"name", name}, {"secret", "s3"}}));
    // EXPECT rather than ASSERT, since the ASSERT macros only work in functions returning void.
    EXPECT_TRUE(plan.diagnostics.empty());
    return plan.planned;
  }

  // Adds an object to the store and returns a state that matches it, with each attribute present
  // and the unset ones null. The store picks the identifier, so the object has to be added before
  // the map can be built.
  Value existing(const std::string& name) {
    std::string id = store_->add(name);
    return Value::map({{"id", id},
                       {"name", name},
                       {"size", 1},
                       {"serial", "serial-" + id},
                       {"secret", Value()},
                       {"zone", Value()},
                       {"part", Value()}});
  }

  // Keeps order and number, so comparing with an expected list also catches surplus diagnostics.
  static std::vector<std::string> summaries(const Diagnostics& diagnostics) {
    std::vector<std::string> out;
    for (const auto& d : diagnostics) out.push_back(d.summary);
    return out;
  }

  // Must stay declared before meta_, whose initializer copies this pointer; members are
  // initialized in declaration order.
  std::shared_ptr<gadgets::Store> store_ = std::make_shared<gadgets::Store>();
  Meta meta_ = Meta::of(gadgets::Client{"here", 0, store_});
  ResourceDefinition resource_ = gadgets::gadgetResource();
};

TEST_F(Lifecycle, CreateReturnsThePlannedStateWithWhatWasStored) {
  StateResult created = applyResourceChange(resource_, meta_, Value(), plannedCreate("w"));
  EXPECT_TRUE(created.diagnostics.empty());
  EXPECT_EQ(created.state.get("id"), Value("g-1"));
  EXPECT_EQ(created.state.get("serial"), Value("serial-g-1"));
  // The configuration gave only name and secret, so this size was filled in rather than set by the
  // user.
  EXPECT_EQ(created.state.get("size"), Value(1));
  EXPECT_EQ(created.state.get("secret"), Value("s3"));
  EXPECT_FALSE(created.state.containsUnknown());
}

TEST_F(Lifecycle, CreateFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> errors;
    bool keepsState;
  };
  // What decides whether the state is kept is whether an identifier was assigned before the
  // failure: half-made has one, while refused and explode end with a null state.
  const Case cases[] = {
      {"half-made", {"error tagging gadget half-made"}, true},
      {"refused", {"error creating gadget refused. refused"}, false},
      {"explode", {"create failed with an exception: boom"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateResult created = applyResourceChange(resource_, meta_, Value(), plannedCreate(c.name));
    EXPECT_EQ(summaries(created.diagnostics), c.errors);
    EXPECT_EQ(created.state.isNull(), !c.keepsState);
    if (c.keepsState) {
      // The host must keep track of the object that was made.
      EXPECT_FALSE(created.state.get("id").asString().empty());
      EXPECT_EQ(created.state.get("name"), Value(c.name));
      EXPECT_TRUE(created.state.get("serial").isNull());
    }
  }

  ResourceDefinition forgetful = resource_;
  // Reports success without assigning an identifier. That has to become an error, as the object
  // could not be found again later.
  forgetful.create = [](ResourceHandle&, const Meta&) -> base::Status { return {}; };
  StateResult created = applyResourceChange(forgetful, meta_, Value(), plannedCreate("w"));
  EXPECT_EQ(summaries(created.diagnostics), std::vector<std::string>{"create succeeded but assigned no identifier"});
  EXPECT_TRUE(created.state.isNull());
}

TEST_F(Lifecycle, UpdateAndDelete) {
  Value prior = existing("old");
  // Starts from a copy of the prior entries, so that name is the only difference between prior and
  // planned.
  Value::Entries planned = prior.asMap().entries();
  planned["name"] = "new";
  StateResult updated = applyResourceChange(resource_, meta_, prior, Value::map(planned));
  EXPECT_TRUE(updated.diagnostics.empty());
  EXPECT_EQ(updated.state.get("name"), Value("new"));
  // Looks in the store itself, since the returned state could show the new name without the object
  // having been renamed.
  EXPECT_EQ(store_->find(prior.get("id").asString()), "new");

  // An update can also end with the object gone, which shows as a null state.
  planned["name"] = "vanish";
  EXPECT_TRUE(applyResourceChange(resource_, meta_, prior, Value::map(planned)).state.isNull());

  // A failed update may not have taken hold: the prior state stays, with what was stored.
  ResourceDefinition failing = resource_;
  failing.update = [](ResourceHandle& handle, const Meta&) -> base::Status {
    (void)handle.store("serial", "seen");
    return base::fail("error updating gadget");
  };
  planned["name"] = "newer";
  StateResult failed = applyResourceChange(failing, meta_, prior, Value::map(planned));
  EXPECT_EQ(summaries(failed.diagnostics), std::vector<std::string>{"error updating gadget"});
  // The planned "newer" is dropped in favour of the prior name, while the serial stored before the
  // failure is kept.
  EXPECT_EQ(failed.state.get("name"), Value("old"));
  EXPECT_EQ(failed.state.get("serial"), Value("seen"));

  EXPECT_TRUE(applyResourceChange(resource_, meta_, prior, Value()).state.isNull());
  // The object is already deleted, so this second delete fails, and a failed delete must hand back
  // the prior state unchanged.
  StateResult again = applyResourceChange(resource_, meta_, prior, Value());
  EXPECT_EQ(summaries(again.diagnostics),
            std::vector<std::string>{"gadget " + prior.get("id").asString() + " not found"});
  EXPECT_EQ(again.state, prior);
}

TEST_F(Lifecycle, ReadRefreshesOrReportsTheObjectGone) {
  Value state = existing("w");
  // Renames the object behind the provider's back; the read has to pick up the new name.
  store_->rename(state.get("id").asString(), "renamed");
  StateResult read = readResource(resource_, meta_, state);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_EQ(read.state.get("name"), Value("renamed"));

  // An object that no longer exists is not an error for a read: the state becomes null with no
  // diagnostics.
  store_->erase(state.get("id").asString());
  read = readResource(resource_, meta_, state);
  EXPECT_TRUE(read.diagnostics.empty());
  EXPECT_TRUE(read.state.isNull());

  // The meta holds an int, so the callback finds no client. Such a failure must keep the state, or
  // the object would look deleted.
  StateResult unconfigured = readResource(resource_, Meta::of(42), state);
  EXPECT_EQ(summaries(unconfigured.diagnostics), std::vector<std::string>{"meta holds no gadget client"});
  EXPECT_EQ(unconfigured.state, state);
}

// A read may say why the object is gone: the warning goes with the null state, detail and all.
TEST_F(Lifecycle, AReadThatForgetsTheObjectMaySayWhy) {
  resource_.read = [](ResourceHandle& d, const Meta&) -> base::Status {
    // An empty identifier is how a read callback says that the object is gone.
    d.assignId("");
    // The second argument is the attribute path; nullopt ties the warning to the object as a
    // whole.
    d.warn("it went away", std::nullopt, "what the next apply does");
    return {};
  };
  StateResult read = readResource(resource_, meta_, existing("w"));
  EXPECT_TRUE(read.state.isNull());
  ASSERT_EQ(read.diagnostics.size(), 1u);
  EXPECT_EQ(read.diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(read.diagnostics[0].summary, "it went away");
  EXPECT_EQ(read.diagnostics[0].detail, "what the next apply does");
  EXPECT_FALSE(read.diagnostics[0].attribute);
}

TEST_F(Lifecycle, ImportTakesTheIdentifierAsItIsThenReads) {
  std::string id = store_->add("w");
  StateResult imported = importResourceState(resource_, meta_, id);
  EXPECT_TRUE(imported.diagnostics.empty());
  EXPECT_EQ(imported.state.get("id"), Value(id));
  EXPECT_EQ(imported.state.get("name"), Value("w"));
  // Import has no configuration to work from and fills in no size, unlike creation, where it
  // becomes 1.
  EXPECT_TRUE(imported.state.get("size").isNull());

  // The leading space is part of the identifier and is not trimmed, hence the two spaces in the
  // expected message.
  StateResult missing = importResourceState(resource_, meta_, " g-404");
  EXPECT_EQ(summaries(missing.diagnostics), std::vector<std::string>{"cannot import: no object has the id  g-404"});
  EXPECT_TRUE(missing.state.isNull());

  ResourceDefinition fixed = resource_;
  fixed.importById = false;
  EXPECT_EQ(summaries(importResourceState(fixed, meta_, id).diagnostics),
            std::vector<std::string>{"this resource type cannot be imported"});
}

TEST_F(Lifecycle, DataSourceReadAppliesDefaults) {
  DataSourceDefinition lookup = gadgets::lookupDataSource();
  lookup.schema = withIdAttribute(std::move(lookup.schema));
  StateResult read = readDataSource(lookup, meta_, Value::map({{"name", "n"}}));
  EXPECT_TRUE(read.diagnostics.empty());
  // The serial is built from kind, which shows that the default "plain" was in place before the
  // callback ran.
  EXPECT_EQ(read.state, Value::map({{"id", "lookup-n"}, {"name", "n"}, {"kind", "plain"}, {"serial", "plain-serial"}}));
}

TEST_F(Lifecycle, DataSourceReadWithoutAnIdentifierFails) {
  DataSourceDefinition lookup = gadgets::lookupDataSource();
  lookup.schema = withIdAttribute(std::move(lookup.schema));
  // Never assigning and assigning "" must fail alike: for a data source an empty identifier does
  // not mean gone. The explicit std::function gives both lambdas one type, which the braced list
  // needs.
  for (auto assign : {std::function<void(ResourceHandle&)>([](ResourceHandle&) {}),
                      std::function<void(ResourceHandle&)>([](ResourceHandle& d) { d.assignId(""); })}) {
    lookup.read = [assign](ResourceHandle& d, const Meta&) -> base::Status {
      assign(d);
      return d.store("serial", "s");
    };
    StateResult read = readDataSource(lookup, meta_, Value::map({{"name", "n"}}));
    EXPECT_EQ(summaries(read.diagnostics), std::vector<std::string>{"read succeeded but assigned no identifier"});
    EXPECT_TRUE(read.state.isNull());
  }
}

// Walks through the steps of configuring in order. An endpoint is taken from the configuration
// first and then from the environment, and the callback runs only if defaults and validation
// raised no error.
TEST(Configure, DefaultsEnvironmentDefaultsValidationThenTheCallback) {
  auto store = std::make_shared<gadgets::Store>();
  ProviderDefinition provider = gadgets::provider(store);

  ::unsetenv("GADGET_TEST_ENDPOINT");
  Configured configured = configureProvider(provider, Value::map({{"endpoint", "given"}}));
  ASSERT_TRUE(configured.meta.has_value());
  const auto* client = configured.meta->get<gadgets::Client>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->endpoint, "given");
  // Not given in the configuration, so it comes from a default.
  EXPECT_EQ(client->retries, 3);

  ::setenv("GADGET_TEST_ENDPOINT", "from-env", 1);
  configured = configureProvider(provider, Value::map({}));
  ASSERT_TRUE(configured.meta.has_value());
  EXPECT_EQ(configured.meta->get<gadgets::Client>()->endpoint, "from-env");
  // The variable is still set here, so this shows that a given value wins over it.
  configured = configureProvider(provider, Value::map({{"endpoint", "given"}}));
  EXPECT_EQ(configured.meta->get<gadgets::Client>()->endpoint, "given");
  ::unsetenv("GADGET_TEST_ENDPOINT");

  configured = configureProvider(provider, Value::map({{"endpoint", "unreachable"}}));
  EXPECT_FALSE(configured.meta.has_value());
  ASSERT_EQ(configured.diagnostics.size(), 1u);
  EXPECT_EQ(configured.diagnostics[0].summary, "failed to configure gadgets: unreachable");

  // A required attribute without a value stops the run before the callback, with the diagnostic
  // pointing at the attribute.
  provider.schema.insert_or_assign("region", string().required());
  configured = configureProvider(provider, Value::map({{"endpoint", "given"}}));
  EXPECT_FALSE(configured.meta.has_value());
  ASSERT_EQ(configured.diagnostics.size(), 1u);
  EXPECT_EQ(configured.diagnostics[0].attribute, Path{"region"});

  // Replaces the required declaration with an optional one whose default throws; the exception
  // must become a diagnostic on region, not escape.
  provider.schema.insert_or_assign("region", string().optional().defaultFunc(
                                                 []() -> Value { throw std::runtime_error("no region known"); }));
  configured = configureProvider(provider, Value::map({{"endpoint", "given"}}));
  EXPECT_FALSE(configured.meta.has_value());
  ASSERT_EQ(configured.diagnostics.size(), 1u);
  EXPECT_EQ(configured.diagnostics[0].summary, "default function failed: no region known");
  EXPECT_EQ(configured.diagnostics[0].attribute, Path{"region"});

  // Without this, the failing default would end the run before the throwing callback below is
  // reached.
  provider.schema.erase("region");
  provider.configure = [](ResourceHandle&) -> base::Result<Meta> { throw std::logic_error("no client"); };
  configured = configureProvider(provider, Value::map({{"endpoint", "given"}}));
  ASSERT_EQ(configured.diagnostics.size(), 1u);
  EXPECT_EQ(configured.diagnostics[0].summary, "configure failed with an exception: no client");
}

}  // namespace
}  // namespace plugin
