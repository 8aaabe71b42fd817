#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/service.hpp"
#include "json/json.hpp"

namespace orvant {

// One route of an alert target: notifications that match Filter ("key value") go to
// Target by Method instead of to the target's own recipient.
struct AlertRoute {
  std::string Method{};
  std::string Target{};
  std::string Filter{};
};
constexpr auto jsonFields(json::Tag<AlertRoute>) {
  return json::fields(json::field("method", &AlertRoute::Method, json::OmitEmpty),
                      json::field("target", &AlertRoute::Target, json::OmitEmpty),
                      json::field("filter", &AlertRoute::Filter, json::OmitEmpty));
}

// A notification destination of alerts, which the service calls a notificant. Its name is
// its Title. The client passes every field through in the service's own vocabulary.
struct Target {
  std::string Description{};
  std::optional<std::string> ID{};
  std::string Template{};
  std::string Title{};
  std::string Method{};
  std::vector<AlertRoute> Routes{};
  std::string Recipient{};
  std::string EmailSubject{};
  bool IsHtmlContent = false;
  std::string ContentType{};
  std::optional<std::map<std::string, std::string>> CustomHeaders{};
  std::vector<std::string> Triggers{};
};

// No member is ever left out; the service takes "no routes" and "no triggers" as null, never
// as an empty list.
constexpr auto jsonFields(json::Tag<Target>) {
  using T = Target;
  return json::fields(json::field("description", &T::Description, json::Always),
                      json::field("id", &T::ID, json::Always), json::field("template", &T::Template, json::Always),
                      json::field("title", &T::Title, json::Always), json::field("method", &T::Method, json::Always),
                      json::field("routes", &T::Routes, json::NullWhenEmpty),
                      json::field("recipient", &T::Recipient, json::Always),
                      json::field("emailSubject", &T::EmailSubject, json::Always),
                      json::field("isHtmlContent", &T::IsHtmlContent, json::Always),
                      json::field("contentType", &T::ContentType, json::Always),
                      json::field("customHttpHeaders", &T::CustomHeaders, json::Always),
                      json::field("triggers", &T::Triggers, json::NullWhenEmpty));
}

// The alert target service: "/api/v2/notificant", without a trash. Get refuses an empty or
// absent ID, Update and Delete only an absent one; a Delete makes it absent.
inline constexpr ServiceSpec kTargetService{.id = &Target::ID,
                                            .basePath = "/api/v2/notificant",
                                            .searchType = "notificant",
                                            .getRefusal = "target id field is not set",
                                            .changeRefusal = "target id field not set",
                                            .changeRefuses = Refuse::Absent,
                                            .afterDelete = Cleared::Absent};
using Targets = ObjectService<kTargetService>;

}  // namespace orvant
