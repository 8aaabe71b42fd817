#pragma once

// Every type the provider offers, one row each. The provider's resource table, export's
// listings (tools/query), the reference pages and README tables (made from the schema), and
// the tests' expected lists all read these rows, so that a type's name is written here and
// nowhere else; its base path and search type are the client's service row's.
//
//   ObjectType<orvant::DerivedMetrics>{.name = "orvant_derived_metric", .plural = "derived metrics",
//                                      .resource = resourceDerivedMetric},
//
//   forEachObjectType([](const auto& type) {
//     ... type.service.searchType ...                                  // the client's row
//     typename std::remove_cvref_t<decltype(type)>::Objects objects(client);  // its service
//   });
//   for (const ResourceType& type : resourceTypes()) ...;  // every resource type, named
//
// A row of kObjectTypes is a kind of object the service lists by its search; export lists
// and writes its objects. A resource type that manages no such kind is a row of
// kOtherResourceTypes, which says why export leaves it out.

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client/alert.hpp"
#include "client/cloud_integration.hpp"
#include "client/dashboard.hpp"
#include "client/derivedmetric.hpp"
#include "client/role.hpp"
#include "client/target.hpp"
#include "client/user.hpp"
#include "client/usergroup.hpp"
#include "plugin/definition.hpp"
#include "provider/resource_cloud_integration.hpp"
#include "provider/resources.hpp"

namespace provider {

// A resource type under its name.
struct ResourceType {
  std::string_view name;  // "orvant_dashboard_json"
  plugin::ResourceDefinition (*definition)() = nullptr;
  // Why export writes none of the type's objects; empty when it writes them.
  std::string_view notExported = {};
  // Set for a kind of cloud integration, whose definition the frame makes.
  const CloudIntegrationKind* kind = nullptr;

  plugin::ResourceDefinition made() const { return kind != nullptr ? resourceCloudIntegration(*kind) : definition(); }
};

// One kind of object of the service, the client's service over it, and the resource types
// that manage it.
template <class Service>
struct ObjectType {
  using Objects = Service;  // orvant::Alerts: made over the client, it finds, reads and changes them
  using Record = typename Service::Record;
  static constexpr const auto& service = Service::row;  // the client's row: base path and search type

  // "orvant_alert_target": the resource type's name, and the name of the row's objects where
  // the types are per kind ("orvant_cloud_integration"), for what looks them up by kind.
  std::string_view name;
  std::string_view plural;  // "alert targets": the objects, as users read them
  // The resource type named `name`; none when `kinds` gives the types instead.
  plugin::ResourceDefinition (*resource)() = nullptr;
  // The member of a listed object that holds the identifier its import takes.
  std::string_view idMember = "id";
  // A second resource type over the same objects, which export writes instead when asked to.
  ResourceType alternative = {};
  // One resource type per kind, the kind that the object's member "service" names.
  std::span<const CloudIntegrationKind* const> (*kinds)() = nullptr;

  // What the type's data sources look objects up by (provider/data_sources.hpp): the
  // argument that takes the identifier ("id", or the resource's own attribute that holds
  // it), and the object's name with its search key; a row without `nameOf` is looked up by
  // its identifier alone, and its list is filtered on the identifier.
  std::string_view idArgument = "id";
  std::string (*nameOf)(const Record& record) = nullptr;
  std::string_view nameKey = "name";
  // Whether the plural data source filters by tags, which the search matches one by one.
  bool tagged = false;
};

inline const auto kObjectTypes = std::tuple{
    ObjectType<orvant::Alerts>{.name = "orvant_alert",
                               .plural = "alerts",
                               .resource = resourceAlert,
                               .nameOf = [](const orvant::Alert& alert) { return alert.Name; },
                               .tagged = true},
    ObjectType<orvant::Targets>{.name = "orvant_alert_target",
                                .plural = "alert targets",
                                .resource = resourceTarget,
                                .nameOf = [](const orvant::Target& target) { return target.Title; },
                                .nameKey = "title"},
    ObjectType<orvant::DerivedMetrics>{.name = "orvant_derived_metric",
                                       .plural = "derived metrics",
                                       .resource = resourceDerivedMetric,
                                       .nameOf = [](const orvant::DerivedMetric& metric) { return metric.Name; },
                                       .tagged = true},
    ObjectType<orvant::Dashboards>{.name = "orvant_dashboard",
                                   .plural = "dashboards",
                                   .resource = resourceDashboard,
                                   .alternative = {.name = "orvant_dashboard_json",
                                                   .definition = resourceDashboardJson},
                                   .idArgument = "url",
                                   .nameOf = [](const orvant::Dashboard& dashboard) { return dashboard.Name; },
                                   .tagged = true},
    ObjectType<orvant::CloudIntegrations>{.name = "orvant_cloud_integration",
                                          .plural = "cloud integrations",
                                          .kinds = cloudIntegrationKinds},
    ObjectType<orvant::Users>{.name = "orvant_user",
                              .plural = "users",
                              .resource = resourceUser,
                              .idMember = "identifier",
                              .idArgument = "email"},
    ObjectType<orvant::UserGroups>{.name = "orvant_user_group",
                                   .plural = "user groups",
                                   .resource = resourceUserGroup,
                                   .nameOf = [](const orvant::UserGroup& group) { return group.Name; }},
    ObjectType<orvant::Roles>{.name = "orvant_role",
                              .plural = "roles",
                              .resource = resourceRole,
                              .nameOf = [](const orvant::Role& role) { return role.Name; }},
};

inline constexpr ResourceType kOtherResourceTypes[] = {
    {.name = "orvant_cloud_integration_aws_external_id",
     .definition = resourceCloudIntegrationAwsExternalId,
     .notExported = "the service issues, verifies and deletes an external id, but lists none"},
};

// Calls `visit` with each row of kObjectTypes, in order.
template <class F>
void forEachObjectType(F&& visit) {
  std::apply([&](const auto&... type) { (visit(type), ...); }, kObjectTypes);
}

// The resource types of one row: its own, its alternative, or one per kind.
template <class Service>
std::vector<ResourceType> resourceTypesOf(const ObjectType<Service>& type) {
  std::vector<ResourceType> types;
  if (type.resource != nullptr) types.push_back({.name = type.name, .definition = type.resource});
  if (type.alternative.definition != nullptr) types.push_back(type.alternative);
  if (type.kinds != nullptr) {
    for (const CloudIntegrationKind* kind : type.kinds()) types.push_back({.name = kind->type, .kind = kind});
  }
  return types;
}

// Every resource type: those of kObjectTypes in row order, then kOtherResourceTypes.
std::vector<ResourceType> resourceTypes();

}  // namespace provider
