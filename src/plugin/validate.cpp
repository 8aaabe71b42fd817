#include "plugin/validate.hpp"

#include <exception>

#include "base/format.hpp"

namespace plugin {

namespace {

class Validation {
 public:
  // A planned state holds what the plan computed, which a configuration may not give.
  explicit Validation(bool planned = false) : planned_(planned) {}

  Diagnostics run(const Schema& schema, const Value& config) {
    checkObject(schema, config, {});
    return std::move(diagnostics_);
  }

 private:
  void checkObject(const Schema& schema, const Value& object, const Path& path) {
    for (const auto& [name, attribute] : schema) checkAttribute(name, attribute, object.get(name), child(path, name));
  }

  void checkAttribute(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    if (value.isUnknown()) return;
    if (value.isNull()) {
      if (attribute.isRequired() && !attribute.hasDefault()) {
        report(attribute.isBlock() ? "missing required block \"%s\"" : "missing required attribute \"%s\"", path);
      }
      return;
    }
    if (attribute.isComputedOnly()) {
      if (!planned_) report("attribute \"%s\" is computed and cannot be set", path);
      return;
    }
    checkItemCount(attribute, value, path);
    runValidator(name, attribute, value, path);
    if (const Block* block = attribute.elementBlock()) {
      std::int64_t index = 0;
      for (const auto& instance : value.asList()) {
        if (!instance.isUnknown()) checkObject(block->attributes, instance, child(path, index));
        ++index;
      }
    }
  }

  void checkItemCount(const Attribute& attribute, const Value& value, const Path& path) {
    if (!value.is(Kind::List) && !value.is(Kind::Set)) return;
    auto count = static_cast<std::int64_t>(value.asList().size());
    if (attribute.maxItems() > 0 && count > attribute.maxItems()) {
      diagnostics_.push_back(error(base::format("attribute \"%s\" takes at most %d items, got %d", pathText(path),
                                                attribute.maxItems(), count),
                                   path));
    }
    if (count < attribute.minItems()) {
      diagnostics_.push_back(error(base::format("attribute \"%s\" needs at least %d items, got %d", pathText(path),
                                                attribute.minItems(), count),
                                   path));
    }
  }

  void runValidator(const std::string& name, const Attribute& attribute, const Value& value, const Path& path) {
    if (!attribute.validator()) return;
    ValidationResult result;
    try {
      result = attribute.validator()(value, name);
    } catch (const std::exception& e) {
      result.errors.push_back(base::format("validator of \"%s\" failed: %s", pathText(path), e.what()));
    } catch (...) {
      result.errors.push_back(base::format("validator of \"%s\" failed", pathText(path)));
    }
    for (auto& text : result.warnings) diagnostics_.push_back(warning(std::move(text), path));
    for (auto& text : result.errors) diagnostics_.push_back(error(std::move(text), path));
  }

  void report(std::string_view pattern, const Path& path) {
    diagnostics_.push_back(error(base::format(pattern, pathText(path)), path));
  }

  bool planned_;
  Diagnostics diagnostics_;
};

}  // namespace

Diagnostics validateConfig(const Schema& schema, const Value& config) { return Validation().run(schema, config); }

Diagnostics validatePlanned(const Schema& schema, const Value& planned) {
  return Validation(true).run(schema, planned);
}

}  // namespace plugin
