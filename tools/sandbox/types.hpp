#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sandbox/answer.hpp"

namespace sandbox {

// What the service writes into an object by itself, whatever the client sends.
enum class Stamp {
  Now,        // the time of the change, in milliseconds since the epoch
  User,       // the identifier of the user the token belongs to
  Checking,   // the status list of an alert the service has started to check
  Customer,   // the customer (account) the token belongs to
  NoMembers,  // an empty list, which only the kind's own membership routes change
};

// When a service member is written: once at creation, or again at every change.
enum class Written { OnCreate, OnChange };

struct ServiceMember {
  std::string_view key;
  Stamp stamp;
  Written written;
};

// Client members that the service insists on a form for, because the client relies on it.
enum class Shape {
  TagWrapper,   // {"customerTags": [texts] or null}
  AccessLists,  // {"canView": [texts], "canModify": [texts]}, both optional
};

struct MemberShape {
  std::string_view key;
  Shape shape;
};

// How the page lists a kind's objects: each by its name, with a detail beside it.
struct PageEntry {
  std::string_view key;             // the page's "/ui/<key>/" lists the kind: "alert_target"
  std::string_view title;           // "Alert targets"
  std::string_view name = "name";   // the member shown as an object's name
  std::string_view detail = {};     // the member shown beside it; a list shows its texts
  std::string_view otherwise = {};  // the detail of an object without that member
  bool grouped = false;             // in sections, one per value of `detail`
};

// One kind of object the sandbox serves. Adding a kind is adding a row to objectTypes(); the
// base path and the search type are the client's service row's.
struct TypeSpec {
  std::string_view basePath;       // "/api/v2/alert"
  std::string_view searchType;     // "/api/v2/search/" + this; also names its objects in the data file
  std::string_view idMember = {};  // empty: the service makes an id; else the client member that names the object
  std::span<const ServiceMember> serviceMembers = {};
  std::span<const MemberShape> shapes = {};
  bool hasTrash = false;
  bool hasAclSet = false;
  PageEntry page = {};  // a kind without a key is not on the page
};

// The kinds served now, in the order the data file lists them.
std::span<const TypeSpec> objectTypes();

// The kinds the page lists, in order, as the page reads them from "/ui/assets/types.json":
// [{"key", "title", "base", "search", "name", "detail", "otherwise", "grouped"}].
Json pageTypes();

// Refuses a client member whose form differs from the one the kind requires.
Answer<void> checkShapes(const TypeSpec& type, const Json& object);

// The value of a service member at a change made now by the sandbox's user.
Json stampValue(Stamp stamp, std::int64_t nowMillis);

}  // namespace sandbox
