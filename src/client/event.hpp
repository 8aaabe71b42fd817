#pragma once

// Events mark spans of time in the service.
//
//   orvant::Events events(client);
//   orvant::Event deploy{.Name = "deploy", .Severity = "info", .Instantaneous = true};
//   events.Create(deploy);                  // POST   /api/v2/event; StartTime 0 means now
//   events.Find(conditions, range);         // POST   /api/v2/search/event, one page of at most 100
//   events.FindByID("e1");                  // the same, for one identifier
//   events.Update(deploy);                  // PUT    /api/v2/event/{id}
//   events.Close(deploy);                   // POST   /api/v2/event/{id}/close
//   events.Delete(deploy);                  // DELETE /api/v2/event/{id}; the ID becomes absent

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

// One event; times in milliseconds since the epoch. Severity, Type and Details travel inside
// "annotations"; Annotations holds that object as the service answered it, and is never sent.
struct Event {
  std::string Name{};
  std::optional<std::string> ID{};
  std::int64_t StartTime = 0;
  std::int64_t EndTime = 0;
  std::optional<std::vector<std::string>> Tags{};
  std::string Severity{};
  std::string Type{};
  std::string Details{};
  // Create makes an instantaneous event one millisecond long.
  bool Instantaneous = false;
  std::optional<std::map<std::string, std::string>> Annotations{};
};

namespace detail {
base::Status writeAnnotations(json::Writer& writer, const Event& event);
base::Status readAnnotations(const json::Node* value, Event& event);
}  // namespace detail

constexpr auto jsonFields(json::Tag<Event>) {
  using E = Event;
  return json::fields(json::custom<E>("annotations", detail::writeAnnotations, detail::readAnnotations),
                      json::field("name", &E::Name, json::Always), json::field("id", &E::ID, json::OmitEmpty),
                      json::field("startTime", &E::StartTime, json::Always),
                      json::field("endTime", &E::EndTime, json::OmitEmpty), json::field("tags", &E::Tags, json::Always),
                      json::field("isEphemeral", &E::Instantaneous, json::Always));
}

// The event service: "/api/v2/event", without a trash. Update, Close and Delete refuse only
// an absent ID; a present empty one is sent, and the service answers with an error.
inline constexpr ServiceSpec kEventService{.id = &Event::ID,
                                           .basePath = "/api/v2/event",
                                           .searchType = "event",
                                           .getRefusal = {},  // the service has no Get
                                           .changeRefusal = "event id field not set",
                                           .changeRefuses = Refuse::Absent,
                                           .afterDelete = Cleared::Absent};

// The event service has no Get, reads one page per search and stamps new events with the
// current time, so it offers only the generic Update and Delete.
class Events : private ObjectService<kEventService> {
  using Generic = ObjectService<kEventService>;

 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Tests hand in a clock of their own.
  explicit Events(const Orvanter& client, Clock clock = std::chrono::system_clock::now)
      : Generic(client), clock_(std::move(clock)) {}
  explicit Events(const Orvanter&& client, Clock clock = std::chrono::system_clock::now) = delete;

  // The events of one page (limit 100, offset 0), even when the service has more.
  Result<std::vector<Event>> Find(const std::vector<SearchCondition>& conditions,
                                  const std::optional<orvant::TimeRange>& range = std::nullopt) const;

  // The first event whose identifier is `id`.
  Result<Event> FindByID(const std::string& id) const;

  // A StartTime of 0 becomes the current whole second; an instantaneous event ends one
  // millisecond after it starts, whatever EndTime held.
  Status Create(Event& event) const;

  using Generic::Delete;
  using Generic::Update;

  Status Close(Event& event) const;

 private:
  Clock clock_;
};

}  // namespace orvant
