#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.hpp"
#include "plugin/definition.hpp"
#include "plugin/handle.hpp"

namespace provider {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// orvant_default_user_group: the identifier of the service's default group, "Everyone".
// Each read's identifier is the time of the read, taken from `now`.
plugin::DataSourceDefinition dataSourceDefaultUserGroup(Clock now = std::chrono::system_clock::now);

// The time in UTC as "2006-01-02 15:04:05.123 +0000 UTC": the fraction of the second with up
// to nine digits and no trailing zeros, and no point when it is zero.
std::string utcTimestamp(std::chrono::system_clock::time_point time);

}  // namespace provider
