#pragma once

#include <map>
#include <string>

#include "base/error.hpp"
#include "client/alert.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

// Fills the alert's AlertType and the fields of its kind from the handle; the fields of
// the other kind are left as they were.
base::Status validateAlertConditions(orvant::Alert& alert, const plugin::ResourceHandle& d);
// At plan time: what validateAlertConditions will refuse at apply, as a warning, and, as an
// error, what only the other kind of alert keeps (it is never sent, so no plan would settle).
plugin::Diagnostics checkAlertKind(const plugin::ResourceHandle& d);

// Every key must be one of the severity levels; the values are not looked at.
base::Status validateThresholdLevels(const std::map<std::string, std::string>& levels);

}  // namespace provider
