/*
 * Manages an alert target through its life at the service. A route's filter is two entries in the
 * configuration and one text at the service, so it is checked by the schema's validator and again
 * when routes are decoded for sending. Create and update decode the routes, fill the other fields
 * from the attribute table and send the target; read stores a fetched one through the same table,
 * with the routes encoded back. Update and delete look the target up first: a missing one fails
 * the update, while delete counts it as done.
 */
#include "provider/resource_alert_target.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/format.hpp"
#include "provider/attributes.hpp"
#include "provider/common.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceTargetCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceTargetRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceTargetUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceTargetDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::AlertRoute;
using orvant::Target;
using orvant::Targets;
using plugin::Kind;

namespace {

// A route's filter is one text at the service, "key value", and two entries in the
// configuration.
constexpr const char* kFilterKey = "key";
constexpr const char* kFilterValue = "value";

// A filter can be sent when it has both entries and no others, or no entries at all (then
// the route has no filter). Neither entry may hold a blank: the service keeps "key value" as
// one text, which could not be split back the same, so the plan would never settle.
bool sendable(const plugin::Value::MapView& filter) {
  if (filter.empty()) return true;
  if (filter.size() != 2 || !filter.contains(kFilterKey) || !filter.contains(kFilterValue)) return false;
  return filter.get(kFilterKey).text().find(' ') == std::string::npos &&
         filter.get(kFilterValue).text().find(' ') == std::string::npos;
}

// Lists the entries' names and not their values: a filter with just a key ends in `got "key"`, and
// one refused over a blank in `got "key", "value"`. The validator and the decoder share this text,
// so both word the refusal alike.
std::string unsendableFilter(const plugin::Value& block) {
  std::string given;
  for (const auto& [key, value] : block.get("filter").asMap()) {
    given += (given.empty() ? "\"" : ", \"") + key + "\"";
  }
  return base::format(
      "route with method \"%s\" and target \"%s\": filter needs both entries \"key\" and \"value\", each "
      "without a blank, and no others, got %s",
      block.get("method").asString(), block.get("target").asString(), given);
}

// Refuses, before anything is planned or sent, a filter that could only be sent in part.
plugin::ValidationResult validateRoutes(const plugin::Value& routes, const std::string&) {
  // Every bad route adds its own error, so all are reported in one go, unlike the decoder, which
  // stops at the first.
  plugin::ValidationResult result;
  for (const auto& block : routes.asList()) {
    const plugin::Value& filter = block.get("filter");
    // A filter that is not a map here is passed over without calling asMap on it;
    // resourceDecodeAlertRoutes repeats the test before sending.
    if (filter.is(Kind::Map) && !sendable(filter.asMap())) result.errors.push_back(unsendableFilter(block));
  }
  return result;
}

// Turns the service's text back into the two entries: `env prod` has its blank at 3, giving key
// `env` and value `prod`. Without a blank, `env` gives that key and an empty value, as substr
// takes the whole text when find returns npos. Empty text becomes an empty map, the form sendable
// accepts as no filter.
plugin::Value filterEntries(std::string_view text) {
  if (text.empty()) return plugin::Value::map({});
  // Split at every blank: the first piece is the key, the second the value.
  auto blank = text.find(' ');
  std::string_view key = text.substr(0, blank);
  std::string_view value;
  if (blank != std::string_view::npos) {
    value = text.substr(blank + 1);
    value = value.substr(0, value.find(' '));
  }
  return plugin::Value::map({{kFilterKey, plugin::Value(key)}, {kFilterValue, plugin::Value(value)}});
}

// allowedKeys limits which names a filter may use, not that they come as a pair; validateRoutes,
// set on the whole route attribute, checks that.
plugin::Schema routeSchema() {
  return {
      {"method", plugin::string().required().description(
                     "How the route notifies, in the service's names for its methods (e-mail, "
                     "a paging service, a webhook); passed as written.")},
      {"target",
       plugin::string().required().description("Whom the route notifies, in the form its method takes: addresses, a "
                                               "service key or a URL.")},
      {"filter", plugin::mapOf(Kind::String)
                     .optional()
                     .allowedKeys({kFilterKey, kFilterValue})
                     .description("Which notifications take the route: the entries \"key\" (such as env) and "
                                  "\"value\" (such as prod), both or neither; neither may hold a blank. Left out, "
                                  "every notification takes it.")},
  };
}

// Built on the first call and shared afterwards. The route row only encodes for the state, because
// decoding can fail and a row's fill returns nothing; fromConfiguration does that part. Another
// attribute whose conversion can fail needs the same split.
const Attributes<Target>& attributes() {
  static const Attributes<Target> rows = {
      field("name", &Target::Title,
            plugin::string().required().description(
                "The name of the alert target, as alerts and the service show it.")),
      field("description", &Target::Description,
            plugin::string().required().description("What the alert target is for, shown beside it in the service.")),
      field("triggers", &Target::Triggers,
            plugin::listOf(Kind::String)
                .required()
                .description(
                    "The alert events that notify the target (an alert opening, resolving, being updated), in the "
                    "service's names for them; passed as written.")),
      field("template", &Target::Template,
            plugin::string().required().description(
                "The template of the notification's content, in the service's template language.")),
      field("method", &Target::Method,
            plugin::string().optional().description(
                "How the target is notified, in the service's names for its methods (e-mail, a paging service, "
                "a webhook); passed as written. Left out, the service's default applies.")),
      field("recipient", &Target::Recipient,
            plugin::string().required().description(
                "Whom the target notifies, in the form its method takes: e-mail addresses, a service key or a "
                "URL.")),
      stateOnly<Target>("route",
                        plugin::setOf(plugin::Block{routeSchema()})
                            .optional()
                            .validator(validateRoutes)
                            .description("Routes that send some notifications elsewhere than to the recipient, each "
                                         "with its method, target and an optional filter."),
                        [](const Target& target) { return resourceEncodeAlertRoutes(target.Routes); }),
      field("email_subject", &Target::EmailSubject,
            plugin::string().optional().description("The subject of an e-mail notification. Left out, none.")),
      field("is_html_content", &Target::IsHtmlContent,
            plugin::boolean().optional().description(
                "Whether an e-mail notification is sent as HTML rather than plain text. Left out, false.")),
      field("content_type", &Target::ContentType,
            plugin::string().optional().description(
                "The content type of a webhook's notification, such as application/json. Left out, none.")),
      // Sent as {} when none are configured, never as null.
      AttributeRow<Target>{
          .name = "custom_headers",
          .schema = plugin::mapOf(Kind::String)
                        .optional()
                        .description("Headers a webhook's notification carries, by name. Left out, none."),
          .fill = [](const plugin::ResourceHandle& d,
                     Target& target) { target.CustomHeaders = decodeTypeMapToStringMap(d, "custom_headers"); },
          .read = [](const Target& target) { return detail::stateOf(target.CustomHeaders); }},
  };
  return rows;
}

std::string configuredName(const plugin::ResourceHandle& d) { return d.value("name").asString(); }

// Every field of the target but its identifier, from the configuration.
base::Status fromConfiguration(const plugin::ResourceHandle& d, Target& target) {
  // Decoded before anything is written, so a refused filter leaves the target untouched.
  auto routes = resourceDecodeAlertRoutes(d);
  if (!routes) return std::unexpected(routes.error());
  attributes().fill(d, target);
  // The table does not fill the routes; without this line an update would send back those fetched
  // and a create would send none.
  target.Routes = std::move(*routes);
  return {};
}

}  // namespace

plugin::ResourceDefinition resourceTarget() {
  return {
      .description =
          "An alert target of the Orvant service: where and how alerts send their notifications (e-mail, a "
          "paging service or a webhook), with the template of their content and routes that send some "
          "notifications elsewhere. Alerts name it by its identifier in their targets.",
      .schema = attributes().schema(),
      .create = resourceTargetCreate,
      .read = resourceTargetRead,
      .update = resourceTargetUpdate,
      .remove = resourceTargetDelete,
      .importById = true,
      .importIdentifier = {.description = "the alert target's identifier (its `id`)",
                           .example = "7f0e9d8c-2b1a-4c3d-9e8f-6a5b4c3d2e1f"},
  };
}

// Stops at the first route refused and then returns none of them. Key `env` and value `prod` are
// joined into `env prod`, which filterEntries splits again on a read.
base::Result<std::vector<AlertRoute>> resourceDecodeAlertRoutes(const plugin::ResourceHandle& d) {
  std::vector<AlertRoute> routes;
  plugin::Value blocks = d.value("route");
  for (const auto& block : blocks.asList()) {
    std::string method = block.get("method").asString();
    std::string target = block.get("target").asString();
    const auto& filter = block.get("filter").asMap();
    // A block with nothing in it is dropped rather than sent as an empty route; one with only a
    // method is kept.
    if (method.empty() && target.empty() && filter.empty()) continue;
    // Also guards the join below: past this test a filter that is not empty has both entries, so
    // neither lookup can miss.
    if (!sendable(filter)) return base::fail(unsendableFilter(block));
    std::string text;
    if (!filter.empty()) text = filter.get(kFilterKey).text() + " " + filter.get(kFilterValue).text();
    routes.push_back({.Method = std::move(method), .Target = std::move(target), .Filter = std::move(text)});
  }
  return routes;
}

// The way back from resourceDecodeAlertRoutes, used by the route row on a read. The result is a
// set, so the order in which the service lists the routes makes no difference to a plan.
plugin::Value resourceEncodeAlertRoutes(const std::vector<AlertRoute>& routes) {
  plugin::Value::Items blocks;
  for (const auto& route : routes) {
    blocks.push_back(plugin::Value::map(
        {{"method", route.Method}, {"target", route.Target}, {"filter", filterEntries(route.Filter)}}));
  }
  return plugin::Value::set(std::move(blocks));
}

// No read-back: the state keeps the planned values until the next refresh.
base::Status resourceTargetCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto targets = orvant::Targets(orvanterOf(meta));
  std::string name = configuredName(d);
  Target target;
  // Fails before any request, so nothing has been created and no identifier is assigned.
  if (auto filled = fromConfiguration(d, target); !filled) {
    return base::wrapf(filled.error(), "error Creating Target %s. %s", name, filled.error().message);
  }
  return createAndAssignId(d, targets, target, "error Creating Target %s. %s", name);
}

base::Status resourceTargetRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto targets = orvant::Targets(orvanterOf(meta));
  auto target = Targets::withIdentifier(d.id());
  auto found = fetchOrForget(d, targets, target, "error finding Orvant Alert Target %s. %s", d.id());
  // Ends on a failed request as well as on a target not found; storing the target then would
  // overwrite the state with blank fields.
  if (!found || !*found) return statusOf(found);
  d.assignId(Targets::identifier(target));
  return attributes().store(target, d);
}

// No read-back: the state keeps the planned values until the next refresh.
base::Status resourceTargetUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto targets = orvant::Targets(orvanterOf(meta));
  // Uses findById where the read uses fetchOrForget: a target that is gone makes the update fail,
  // and the identifier on the handle stays as it was.
  auto found = findById(targets, d.id());
  if (!found)
    return base::wrapf(found.error(), "error finding Orvant Alert Target %s. %s", d.id(), found.error().message);
  if (!*found) return base::failf("error finding Orvant Alert Target %s", d.id());
  // Starts from the fetched target so that its identifier, which fromConfiguration does not set,
  // goes back with the update.
  Target target = std::move(**found);
  std::string name = configuredName(d);
  if (auto filled = fromConfiguration(d, target); !filled) {
    return base::wrapf(filled.error(), "error Updating Target %s. %s", name, filled.error().message);
  }
  if (auto updated = targets.Update(target); !updated) {
    return base::wrapf(updated.error(), "error Updating Target %s. %s", name, updated.error().message);
  }
  return {};
}

base::Status resourceTargetDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto targets = orvant::Targets(orvanterOf(meta));
  auto found = findById(targets, d.id());
  // A failed lookup does not prove that the target is gone, so it is returned as an error and the
  // identifier stays for another try.
  if (!found) return base::wrapf(found.error(), "error finding Orvant Target %s. %s", d.id(), found.error().message);
  // Already gone: nothing is left to delete.
  if (*found) {
    if (auto deleted = targets.Delete(**found); !deleted) {
      return base::wrapf(deleted.error(), "failed to delete Target %s. %s", d.id(), deleted.error().message);
    }
  }
  // Reached when the target was deleted or was not there. The failures above return earlier and
  // keep the identifier, so a target that may still exist is not dropped from the state.
  d.assignId("");
  return {};
}

}  // namespace provider
