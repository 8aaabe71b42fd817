#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

// A named link template, with optional filters on the metric, the source and point tags
// that say for which series the link is offered.
struct ExternalLink {
  std::optional<std::string> ID{};
  std::string Name{};
  std::string Description{};
  std::string CreatorId{};
  std::string UpdaterId{};
  std::int64_t UpdatedEpochMillis = 0;
  std::int64_t CreatedEpochMillis = 0;
  std::string Template{};
  std::string MetricFilterRegex{};
  std::string SourceFilterRegex{};
  std::map<std::string, std::string> PointTagFilterRegexes{};
};
// The two filter keys with a capital letter are the service's own spelling.
constexpr auto jsonFields(json::Tag<ExternalLink>) {
  using L = ExternalLink;
  return json::fields(json::field("id", &L::ID, json::Always), json::field("name", &L::Name, json::Always),
                      json::field("description", &L::Description, json::Always),
                      json::field("creatorId", &L::CreatorId, json::Always),
                      json::field("updaterId", &L::UpdaterId, json::Always),
                      json::field("updatedEpochMillis", &L::UpdatedEpochMillis, json::Always),
                      json::field("createdEpochMillis", &L::CreatedEpochMillis, json::Always),
                      json::field("template", &L::Template, json::Always),
                      json::field("metricFilterRegex", &L::MetricFilterRegex, json::OmitEmpty),
                      json::field("SourceFilterRegex", &L::SourceFilterRegex, json::OmitEmpty),
                      json::field("PointTagFilterRegexes", &L::PointTagFilterRegexes, json::OmitEmpty));
}

namespace detail {
// Create needs Name, Description and Template.
Status checkExternalLink(const ExternalLink& link);
}  // namespace detail

// The external link service: "/api/v2/extlink", without a trash. Get, Update and Delete
// refuse an empty or absent ID; a Delete leaves it the empty text.
inline constexpr ServiceSpec kExternalLinkService{.id = &ExternalLink::ID,
                                                  .basePath = "/api/v2/extlink",
                                                  .searchType = "extlink",
                                                  .getRefusal = "id must be specified",
                                                  .changeRefusal = "id must be specified",
                                                  .createCheck = detail::checkExternalLink};
using ExternalLinks = ObjectService<kExternalLinkService>;

}  // namespace orvant
