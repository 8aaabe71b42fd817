#include "provider/resource_dashboard_json.hpp"

#include <utility>

#include "base/log.hpp"
#include "json/json.hpp"
#include "provider/attributes.hpp"
#include "provider/meta.hpp"
#include "provider/resources.hpp"
#include "provider/steps.hpp"

namespace provider {

// The callbacks, in the order they run in an object's life.
base::Status resourceDashboardJsonCreate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardJsonRead(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardJsonUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta);
base::Status resourceDashboardJsonDelete(plugin::ResourceHandle& d, const plugin::Meta& meta);

using orvant::Dashboard;
using orvant::Dashboards;

namespace {

constexpr const char* kDashboardJson = "dashboard_json";

// A fresh dashboard filled from the text, as far as it reads.
Dashboard readDashboard(std::string_view text, base::Status* read = nullptr) {
  Dashboard dashboard;
  auto decoded = json::decode(text, dashboard);
  if (read != nullptr) *read = std::move(decoded);
  return dashboard;
}

// What the service keeps up by itself is cleared, so that it never shows as a change; the
// URL name is the identifier.
std::string normalForm(Dashboard dashboard) {
  dashboard.ID = dashboard.Url;
  dashboard.CreatedEpochMillis = 0;
  dashboard.UpdatedEpochMillis = 0;
  dashboard.NumCharts = 0;
  dashboard.NumFavorites = 0;
  dashboard.ViewsLastDay = 0;
  dashboard.ViewsLastWeek = 0;
  dashboard.ViewsLastMonth = 0;
  dashboard.CreatorId.clear();
  dashboard.UpdaterId.clear();
  dashboard.Customer.clear();
  dashboard.Favorite = false;
  // A dashboard that was read holds only values with a JSON form.
  auto text = json::encode(dashboard);
  return text ? std::move(*text) : std::string();
}

plugin::Value normalised(const plugin::Value& value) { return plugin::Value(NormalizeDashboardJson(value.asString())); }

const Attributes<Dashboard>& attributes() {
  static const Attributes<Dashboard> rows = {
      AttributeRow<Dashboard>{
          .name = kDashboardJson,
          .schema = plugin::string()
                        .required()
                        .validator(ValidateDashboardJson)
                        .stateNormaliser(normalised)
                        .description("The whole dashboard as one JSON text in the service's own format, such as the "
                                     "service's editor exports: its name, its `url` (the URL name, which becomes the "
                                     "dashboard's identifier; an `id` in the text is not used), sections, parameters, "
                                     "tags and access lists. The text is kept in a normal form, so that the order of "
                                     "members, white space, members the service's dashboard model does not know, and "
                                     "what the service keeps up by itself (views, favourites, the number of charts, "
                                     "owners and dates) never show as a change. A chart setting given as 0 or false "
                                     "is sent as given; one left out is not sent. A text that is not JSON, whose "
                                     "members are not of their kinds (a chart number beyond the range of a 32-bit "
                                     "float included) or that has no `url` is refused when planning."),
          .read = [](const Dashboard& dashboard) { return plugin::Value(normalForm(dashboard)); },
      },
  };
  return rows;
}

}  // namespace

plugin::ResourceDefinition resourceDashboardJson() {
  return {
      .description =
          "A dashboard of the Orvant service given as one JSON text in the service's own format, "
          "as exported from the service's dashboard editor, instead of as nested blocks. The "
          "dashboard's URL name is its identifier; its tags and access lists travel inside the text." +
          std::string(kDeletedForGood),
      .schema = attributes().schema(),
      .create = resourceDashboardJsonCreate,
      .read = resourceDashboardJsonRead,
      .update = resourceDashboardJsonUpdate,
      .remove = resourceDashboardJsonDelete,
      .importById = true,
      .importIdentifier = {.description = "the dashboard's URL name (the `url` member of its JSON)",
                           .example = "web-tier"},
      // 1: chart settings set to 0 or false are kept in the normal form.
      .schemaVersion = 1,
  };
}

plugin::ValidationResult ValidateDashboardJson(const plugin::Value& value, const std::string&) {
  plugin::ValidationResult result;
  base::Status read;
  Dashboard dashboard = readDashboard(value.asString(), &read);
  if (!read) {
    result.errors.push_back(read.error().message);
  } else if (dashboard.Url.empty()) {
    // The URL name is where the dashboard is created and what names it afterwards.
    result.errors.push_back("the dashboard has no \"url\": its URL name is its identifier at the service");
  }
  return result;
}

std::string NormalizeDashboardJson(std::string_view text) { return normalForm(readDashboard(text)); }

base::Result<Dashboard> buildDashboardJson(const plugin::ResourceHandle& d) {
  base::Status read;
  Dashboard dashboard = readDashboard(d.value(kDashboardJson).asString(), &read);
  // Only a text the validator let through reaches here; were one to slip past, half of it
  // must not be sent for the whole.
  if (!read) return std::unexpected(read.error());
  dashboard.ID = dashboard.Url;
  return dashboard;
}

base::Status resourceDashboardJsonCreate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  base::logf("[INFO] Create Orvant Dashboard %s", d.id());
  auto dashboard = buildDashboardJson(d);
  if (!dashboard) return base::wrapf(dashboard.error(), "failed to parse dashboard, %s", dashboard.error().message);
  if (auto created = createPastTrash(orvant::Dashboards(orvanterOf(meta)), *dashboard); !created) {
    return base::wrapf(created.error(), "failed to create dashboard, %s", created.error().message);
  }
  // An answer without "id" leaves the URL name that was sent, which names the dashboard.
  if (dashboard->ID.empty()) {
    return madeWithoutId(base::failf("failed to create dashboard, %s", "the service's answer carries no id"));
  }
  d.assignId(dashboard->ID);
  base::logf("[INFO] Orvant Dashboard %s Created", d.id());
  return resourceDashboardJsonRead(d, meta);
}

base::Status resourceDashboardJsonRead(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  auto dashboards = orvant::Dashboards(orvanterOf(meta));
  auto dashboard = Dashboards::withIdentifier(d.id());
  auto found = fetchOrForget(d, dashboards, dashboard, "error finding Orvant Dashboard %s. %s", d.id(),
                             orvant::isNotFound, kDashboardTrashDetail);
  if (!found || !*found) return statusOf(found);
  d.assignId(dashboard.ID);
  if (auto stored = attributes().store(dashboard, d); !stored) {
    return base::wrapf(stored.error(), "failed to set dashboard json %s. %s", d.id(), stored.error().message);
  }
  return {};
}

base::Status resourceDashboardJsonUpdate(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  base::logf("[INFO] Update Orvant Dashboard %s", d.id());
  auto dashboard = buildDashboardJson(d);
  if (!dashboard) return base::wrapf(dashboard.error(), "failed to parse dashboard, %s", dashboard.error().message);
  // Sent to the path of the text's URL name, which may differ from the identifier so far.
  if (auto updated = orvant::Dashboards(orvanterOf(meta)).Update(*dashboard); !updated) {
    return base::wrapf(updated.error(), "failed to update Orvant Dashboard %s. %s", d.id(), updated.error().message);
  }
  base::logf("[INFO] Orvant Dashboard %s Updated", d.id());
  // The read that follows must find the dashboard where it now is, not at a URL name it left.
  if (!dashboard->ID.empty()) d.assignId(dashboard->ID);
  return resourceDashboardJsonRead(d, meta);
}

// A dashboard removed outside the host is deleted already.
base::Status resourceDashboardJsonDelete(plugin::ResourceHandle& d, const plugin::Meta& meta) {
  return fetchAndDelete(d, orvant::Dashboards(orvanterOf(meta)), "error finding Orvant Dashboard %s. %s",
                        "failed to delete Dashboard %s. %s", orvant::isNotFound);
}

}  // namespace provider
