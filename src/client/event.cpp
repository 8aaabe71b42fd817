/*
 * Searches for, creates and closes events, and converts their annotations between JSON and the
 * Event members. FindByID is a search through Find, while Create and Close post the event itself.
 */
#include "client/event.hpp"

#include <utility>

#include "client/common.hpp"

namespace orvant {

namespace detail {

// Writes these three even when empty; other entries kept in event.Annotations are not sent.
base::Status writeAnnotations(json::Writer& writer, const Event& event) {
  writer.beginObject();
  writer.key("severity");
  writer.string(event.Severity);
  writer.key("details");
  writer.string(event.Details);
  writer.key("type");
  writer.string(event.Type);
  writer.endObject();
  return {};
}

// Read whole: the three known members, each "" when missing, and every member as it came.
base::Status readAnnotations(const json::Node* value, Event& event) {
  // Decoded into a local first, so a failed read leaves the event untouched.
  std::optional<std::map<std::string, std::string>> annotations;
  if (value != nullptr) {
    if (auto read = json::decodeNode(*value, annotations); !read) return read;
  }
  auto member = [&](const std::string& key) {
    if (!annotations) return std::string();
    auto found = annotations->find(key);
    return found == annotations->end() ? std::string() : found->second;
  };
  event.Severity = member("severity");
  event.Type = member("type");
  event.Details = member("details");
  // Moved last, because member() still reads the map above.
  event.Annotations = std::move(annotations);
  return {};
}

}  // namespace detail

namespace {

constexpr std::int64_t kPageSize = 100;

}  // namespace

// Runs one search asking for a single page of kPageSize; no conditions are passed on as absent,
// not as an empty list.
Result<std::vector<Event>> Events::Find(const std::vector<SearchCondition>& conditions,
                                        const std::optional<orvant::TimeRange>& range) const {
  SearchParams params{.Conditions = conditions.empty() ? std::nullopt : std::optional(conditions),
                      .Limit = kPageSize,
                      .TimeRange = range};
  auto page = NewSearch(client_, std::string(kEventService.searchType), params).Execute();
  if (!page) return std::unexpected(page.error());
  return itemsOf<Event>(*page);
}

Result<Event> Events::FindByID(const std::string& id) const {
  auto found = Find({SearchCondition{.Key = "id", .Value = id, .MatchingMethod = "EXACT"}});
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return base::failf("no event found with ID %s", id);
  return std::move(found->front());
}

// A start time of 0 means now, cut to whole seconds but kept in milliseconds: 1234567 becomes
// 1234000. An instantaneous event ends 1 ms later, replacing any end time given.
Status Events::Create(Event& event) const {
  if (event.StartTime == 0) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
    event.StartTime = seconds * 1000;
  }
  if (event.Instantaneous) event.EndTime = event.StartTime + 1;
  return crudWithPayload(client_, "POST", kEventService.basePath, &event, &event);
}

// The check comes first, since the path is built from the event.
Status Events::Close(Event& event) const {
  if (auto allowed = checkChange(event); !allowed) return allowed;
  return crudWithPayload(client_, "POST", pathOf(event) + "/close", &event, &event);
}

}  // namespace orvant
