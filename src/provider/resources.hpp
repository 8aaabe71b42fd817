#pragma once

// The resource definitions, one factory per type, each defined in its type's own file
// (resource_<type>.cpp) and listed under its name in provider/types.hpp.
//
//   plugin::ResourceDefinition alerts = resourceAlert();  // schema, the four callbacks, import

#include "plugin/definition.hpp"

namespace provider {

class CloudIntegrationKind;

// orvant_alert: a classic or threshold alert, with its tags and access lists.
plugin::ResourceDefinition resourceAlert();
// orvant_alert_target: a notification destination of alerts, with its routes.
plugin::ResourceDefinition resourceTarget();
// orvant_derived_metric: a query the service runs on a schedule to compute a new metric.
plugin::ResourceDefinition resourceDerivedMetric();
// orvant_dashboard: a dashboard declared as nested blocks (sections, rows, charts, sources,
// chart settings) and parameters, sent whole.
plugin::ResourceDefinition resourceDashboard();
// orvant_dashboard_json: the same dashboards, given as one JSON text in the service's format.
plugin::ResourceDefinition resourceDashboardJson();
// One kind of cloud integration, such as orvant_cloud_integration_cloudwatch: the frame's
// common attributes and callbacks around the kind's own (resource_cloud_integration.hpp).
plugin::ResourceDefinition resourceCloudIntegration(const CloudIntegrationKind& kind);
// orvant_cloud_integration_aws_external_id: an external id issued by the service, for the
// trust policy of the AWS role that the AWS integrations name. Its identifier is the id
// itself; it has no attributes and cannot change.
plugin::ResourceDefinition resourceCloudIntegrationAwsExternalId();
// orvant_user: a user with the permissions granted to them directly and the groups they
// belong to; the identifier is the e-mail address.
plugin::ResourceDefinition resourceUser();
// orvant_user_group: a user group's name and description. Members join through the user's
// `user_groups`, roles through the role's `assignees`.
plugin::ResourceDefinition resourceUserGroup();
// orvant_role: a role's name, description, permissions and assignees (users and user groups).
plugin::ResourceDefinition resourceRole();

}  // namespace provider
