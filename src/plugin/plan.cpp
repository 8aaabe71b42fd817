/*
 * Walks the resource schema over the prior state and the configuration together, building the
 * planned state from the inside out, and then walks prior and planned states again to find the
 * changes that force a replacement. planResourceChange runs one short-lived Planner per call, lets
 * the resource's own plan check have the last word and turns exceptions into diagnostics. Within
 * the Planner, planObject, planAttribute and planInstances call one another for nested blocks and
 * add to one shared diagnostics list. Replacements can be collected only once the planned state is
 * whole.
 */
#include "plugin/plan.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/format.hpp"
#include "plugin/handle.hpp"

namespace plugin {

namespace {

// Equal down to the sign of a zero, so that a planned value may be swapped for the prior
// one without any byte of the answer changing. Shared elements are identical at once.
bool identical(const Value& a, const Value& b) {
  // 0.0 and -0.0 compare equal with ==, so the sign bit is checked as well. A NaN is never
  // identical, not even to itself, so a tree rebuilt with one is not swapped for the prior.
  if (a.is(Kind::Float) || b.is(Kind::Float)) {
    return a.is(Kind::Float) && b.is(Kind::Float) && a.asFloat() == b.asFloat() &&
           std::signbit(a.asFloat()) == std::signbit(b.asFloat());
  }
  bool listed = a.is(Kind::List) || a.is(Kind::Set);
  if (!listed && !a.is(Kind::Map)) return a == b;
  if (a.typeName() != b.typeName()) return false;
  if (a.shares(b)) return true;
  if (listed) return std::ranges::equal(a.asList(), b.asList(), identical);
  auto x = a.asMap();
  auto y = b.asMap();
  if (x.keys().sameAs(y.keys())) return std::ranges::equal(x.values(), y.values(), identical);
  return std::ranges::equal(x, y, [](const auto& p, const auto& q) {
    return p.first == q.first && identical(p.second, q.second);
  });
}

// A plan that changes nothing in a block hands back the prior block itself: the planned
// state then shares the prior's tree instead of holding a second copy of it.
Value priorIfIdentical(Value planned, const Value& prior) { return identical(planned, prior) ? prior : planned; }

// Searches blocks at any depth, so a force-new attribute two blocks down still counts.
bool declaresForceNew(const Block& block) {
  for (const auto& [name, attribute] : block.attributes) {
    if (attribute.isForceNew()) return true;
    if (const Block* inner = attribute.elementBlock(); inner != nullptr && declaresForceNew(*inner)) return true;
  }
  return false;
}

// Holds references to the resource, prior state and configuration, so it must not outlive the call
// that made it.
class Planner {
 public:
  Planner(const ResourceDefinition& resource, const Value& prior, const Value& config)
      : resource_(resource), prior_(prior), config_(config), handle_(resource.schema, prior, config) {}

  Plan run() {
    Plan plan;
    // At the top level an object exists exactly when the prior state is not null; nested instances
    // decide this for themselves in planInstances.
    plan.planned = planObject(resource_.schema, prior_, config_, !prior_.isNull(), Trail());
    if (!prior_.isNull()) {
      collectReplacements(resource_.schema, prior_, plan.planned, !resource_.update, Trail(), plan.requiresReplace);
    }
    plan.diagnostics = std::move(diagnostics_);
    return plan;
  }

 private:
  // `priorExists` says whether the enclosing object was there before: a computed value
  // that nobody knows yet is unknown only for an object being created.
  Value planObject(const Schema& schema, const Value& prior, const Value& config, bool priorExists, const Trail& at) {
    EntryCursor priorEntries(prior);
    EntryCursor configEntries(config);
    Value::Items values;
    values.reserve(schema.size());
    // The schema is an ordered map and keys_.of lists its names in the same order, so the values
    // pushed here line up with their keys by position. Skipping an attribute would shift all later
    // values.
    for (const auto& [name, attribute] : schema) {
      values.push_back(planAttribute(name, attribute, priorEntries.get(name), configEntries.get(name), priorExists,
                                     Trail(at, name)));
    }
    return priorIfIdentical(Value::map(keys_.of(schema), std::move(values)), prior);
  }

  Value planAttribute(const std::string& name, const Attribute& attribute, const Value& prior, const Value& config,
                      bool priorExists, const Trail& at) {
    // An unknown value leaves before defaults, normaliser and suppressor, so none of these
    // callbacks is given an unknown attribute value.
    if (config.isUnknown()) return config;
    Value planned = config.isNull() ? defaultFor(attribute, at) : config;
    if (planned.isKnown() && attribute.stateNormaliser()) planned = attribute.stateNormaliser()(planned);
    if (attribute.isBlock() && planned.isKnown()) planned = planInstances(attribute, prior, planned, at);
    // The suppressor is also asked when the planned value is null: with prior "a" and nothing
    // configured, returning true keeps "a". Nested instances are already planned by now, so a
    // block is judged in its planned form.
    if (!prior.isNull() && !planned.isUnknown() && suppressed(name, attribute, prior, planned)) return prior;
    if (!planned.isNull()) return planned;
    // Only a null plan gets here. On an update a computed attribute with prior "42" keeps "42",
    // and one whose prior is null stays null. For the non-computed rest, a prior 0 stays 0 while a
    // prior 5 becomes null.
    if (attribute.isComputed()) return priorExists ? prior : Value::unknown();
    // An unset attribute and its zero value are the same thing to plan, unless the zero is
    // a setting of its own.
    return prior.isZero() && !attribute.hasDistinctZero() ? prior : Value();
  }

  // A default that fails is reported at the attribute's path and planned as null, so the walk goes
  // on and can gather further errors.
  Value defaultFor(const Attribute& attribute, const Trail& at) {
    auto resolved = attribute.resolveDefault();
    if (!resolved) {
      diagnostics_.push_back(error(resolved.error().message, at.path()));
      return Value();
    }
    return resolved->value_or(Value());
  }

  // The suppressor gets the bare attribute name even inside a nested block, not the full path.
  bool suppressed(const std::string& name, const Attribute& attribute, const Value& prior, const Value& planned) {
    return attribute.diffSuppressor() && attribute.diffSuppressor()(name, prior.text(), planned.text(), handle_);
  }

  Value planInstances(const Attribute& attribute, const Value& prior, const Value& configured, const Trail& path) {
    const Block& block = *attribute.elementBlock();
    const auto& priorItems = prior.asList();
    Value::Items planned;
    // Marks the prior instances already claimed, so that two equal configured instances cannot
    // both pair with the same prior one.
    std::vector<bool> taken(priorItems.size(), false);
    std::int64_t index = 0;
    for (const auto& instance : configured.asList()) {
      Trail at(path, index);
      if (instance.isUnknown()) {
        planned.push_back(instance);
      } else if (attribute.kind() == Kind::List) {
        // With two prior instances and three configured, positions 0 and 1 pair up and position 2
        // is planned as new, leaving its unset computed attributes unknown. Unknown instances
        // advance the index too, which keeps later pairs aligned.
        bool hasPrior = static_cast<std::size_t>(index) < priorItems.size();
        planned.push_back(planObject(block.attributes, hasPrior ? priorItems[index] : Value(), instance, hasPrior, at));
      } else {
        planned.push_back(planSetInstance(block, priorItems, taken, instance, at));
      }
      ++index;
    }
    return priorIfIdentical(attribute.kind() == Kind::Set ? Value::set(std::move(planned))
                                                          : Value::list(std::move(planned)),
                            prior);
  }

  // A set has no positions, so an instance pairs with the first prior instance that it
  // plans equal to; one that pairs with none is new.
  Value planSetInstance(const Block& block, const Value::Items& priorItems, std::vector<bool>& taken,
                        const Value& instance, const Trail& path) {
    // Example: prior instances are {name a, id 1} and {name b, id 2}, with id computed, and name b
    // is configured. Against the first the candidate is {b, 1}, which differs; against the second
    // it is {b, 2}, which matches and keeps its id. A configured name c matches neither, so its id
    // is unknown.
    for (std::size_t i = 0; i < priorItems.size(); ++i) {
      if (taken[i]) continue;
      // Each trial may add diagnostics, for instance for a failing default. Those of a rejected
      // trial are cut off again, or the same error would be repeated for each prior instance
      // tried.
      std::size_t mark = diagnostics_.size();
      Value candidate = planObject(block.attributes, priorItems[i], instance, true, path);
      if (candidate == priorItems[i]) {
        taken[i] = true;
        return candidate;
      }
      diagnostics_.resize(mark);
    }
    return planObject(block.attributes, Value(), instance, false, path);
  }

  // Reports the outermost attribute that demands replacement and does not descend below it. Set
  // instances have no stable position, so a changed set is reported whole if its block declares
  // force-new anywhere.
  void collectReplacements(const Schema& schema, const Value& prior, const Value& planned, bool everyChange,
                           const Trail& path, std::vector<Path>& out) {
    for (const auto& [name, attribute] : schema) {
      const Value& before = prior.get(name);
      const Value& after = planned.get(name);
      if (before == after) continue;
      Trail at(path, name);
      const Block* block = attribute.elementBlock();
      if (everyChange || attribute.isForceNew() ||
          (block != nullptr && attribute.kind() == Kind::Set && declaresForceNew(*block))) {
        out.push_back(at.path());
      } else if (block != nullptr && attribute.kind() == Kind::List) {
        const auto& beforeItems = before.asList();
        const auto& afterItems = after.asList();
        // Only positions present on both sides are compared, so adding or removing a list instance
        // does not by itself list a replacement here. everyChange is false from here on, since a
        // true one would have reported the whole list above.
        for (std::size_t i = 0; i < beforeItems.size() && i < afterItems.size(); ++i) {
          collectReplacements(block->attributes, beforeItems[i], afterItems[i], false,
                              Trail(at, static_cast<std::int64_t>(i)), out);
        }
      }
    }
  }

  const ResourceDefinition& resource_;
  const Value& prior_;
  const Value& config_;
  ResourceHandle handle_;
  // Shared by the whole walk, so instances of the same block planned in this run use one keys
  // array.
  SchemaKeys keys_;
  Diagnostics diagnostics_;
};

}  // namespace

Plan planResourceChange(const ResourceDefinition& resource, const Value& prior, const Value& config) {
  if (config.isNull()) return {};
  try {
    Plan plan = Planner(resource, prior, config).run();
    // The check runs only on a plan without errors and sees prior against planned, whereas
    // suppressors see prior against configuration. If it reports an error, the prior state is
    // returned with no replacements; its warnings stay with the plan.
    if (resource.checkPlan && !hasErrors(plan.diagnostics)) {
      append(plan.diagnostics, resource.checkPlan(ResourceHandle(resource.schema, prior, plan.planned)));
      if (hasErrors(plan.diagnostics)) return {prior, {}, std::move(plan.diagnostics)};
    }
    return plan;
  } catch (const std::exception& e) {
    // The planned value is null here as it is for a destroy, so callers must look at the
    // diagnostics to tell the two apart.
    return {Value(), {}, {error(base::format("planning failed: %s", e.what()))}};
  } catch (...) {
    return {Value(), {}, {error("planning failed")}};
  }
}

}  // namespace plugin
