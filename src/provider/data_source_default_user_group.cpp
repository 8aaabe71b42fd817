/*
 * Looks up one user group by its fixed name and stores its identifier as `group_id`. The
 * definition's read closure keeps the clock it was built with and hands it to the read function,
 * which searches, checks that there is one group with a usable identifier, and then stamps the
 * handle with the formatted current time.
 */
#include "provider/data_source_default_user_group.hpp"

#include <cstdio>
#include <utility>

#include "client/usergroup.hpp"
#include "provider/meta.hpp"

namespace provider {

// The read, defined below.
base::Status dataSourceDefaultUserGroupRead(plugin::ResourceHandle& d, const plugin::Meta& meta, const Clock& now);

using orvant::UserGroups;

namespace {

// Used just as the search value: the description and the error messages spell the name out
// themselves, so a change here has to be made there too.
constexpr const char* kDefaultGroup = "Everyone";

}  // namespace

plugin::DataSourceDefinition dataSourceDefaultUserGroup(Clock now) {
  return {
      .description =
          "The default user group of the Orvant service, the group named \"Everyone\"; its "
          "identifier can be handed to access lists and role assignees. The read fails unless the "
          "service has exactly one group of that name. Its own identifier is the time of the read.",
      .schema = {{"group_id",
                  plugin::string().computed().description("The identifier of the group named \"Everyone\".")}},
      .read = [now = std::move(now)](plugin::ResourceHandle& d,
                                     const plugin::Meta& meta) { return dataSourceDefaultUserGroupRead(d, meta, now); },
  };
}

std::string utcTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Flooring to days, rather than truncating, keeps the time of day non-negative before 1970: one
  // second before the epoch gives 1969-12-31 23:59:59, not a negative clock on 1970-01-01.
  auto nanos = time_point_cast<nanoseconds>(time);
  auto day = floor<days>(nanos);
  year_month_day date{day};
  hh_mm_ss clock{nanos - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  std::string stamp = text;
  if (auto fraction = clock.subseconds().count(); fraction != 0) {
    // Padding to nine digits keeps the leading zeros: 5,000,000 ns prints as ".005000000" and is
    // cut to ".005". As the fraction is not zero, some digit stops the cut before the point.
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction));
    std::string digits = text;
    digits.erase(digits.find_last_not_of('0') + 1);
    stamp += digits;
  }
  return stamp + " +0000 UTC";
}

base::Status dataSourceDefaultUserGroupRead(plugin::ResourceHandle& d, const plugin::Meta& meta, const Clock& now) {
  auto groups = orvant::UserGroups(orvanterOf(meta));
  auto found = groups.Find({orvant::SearchCondition{.Key = "name", .Value = kDefaultGroup, .MatchingMethod = "EXACT"}});
  if (!found)
    return base::wrapf(found.error(), "error reading Default UserGroup 'Everyone' in Orvant, %s",
                       found.error().message);
  // No match and several matches both end here, so front() below has an element.
  if (found->size() != 1) return base::fail("error finding default UserGroup 'Everyone' in Orvant");
  std::string id = UserGroups::identifier(found->front());
  // An empty identifier in an access list would name nobody, or everybody.
  if (id.empty()) return base::fail("the default UserGroup 'Everyone' in Orvant carries no id");
  // Assigned after every check has passed, so a failed lookup leaves the handle's identifier as it
  // was.
  d.assignId(utcTimestamp(now()));
  return d.store("group_id", std::move(id));
}

}  // namespace provider
