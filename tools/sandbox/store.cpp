/*
 * Holds the objects of each kind in memory and, when a data file is set, writes all of them out
 * after a change. A kind keeps its objects in a list, which gives searches their order, and an
 * index from id to list position. Bodies are checked first; then, under the one mutex, the object
 * is found, its new form is built by compose and swapped in, and keep saves the result. If saving
 * fails, the undo step given to keep restores the earlier state before the lock is released.
 * Answers are copies made under the lock, so callers hold no references into the store.
 */
#include "sandbox/store.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <set>

namespace sandbox {
namespace {

// Members through which a kind with a trash tells a trashed object from a live one.
constexpr std::array trashFlags{std::string_view("deleted"), std::string_view("inTrash")};

// Written by snapshot and demanded by restore; a file with another number is refused.
constexpr int dataFileVersion = 1;

std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// These members belong to the store: compose drops the client's values for them, so a client that
// sends back an object it has read cannot alter them.
bool isServiceMember(const TypeSpec& type, std::string_view key) {
  if (key == "id") return true;
  if (type.hasTrash && std::ranges::find(trashFlags, key) != trashFlags.end()) return true;
  return std::ranges::any_of(type.serviceMembers, [&](const ServiceMember& m) { return m.key == key; });
}

// An object without the flag counts as live.
bool isTrashed(const TypeSpec& type, const Json& object) { return type.hasTrash && object.value("inTrash", false); }

// Throws unless the object has a text id. compose and checkStoredObjects see to that before an
// object enters a list.
const std::string& idOf(const Json& object) { return object.at("id").get_ref<const std::string&>(); }

// The stored form of an object: its id, the client's members as sent, then the service's.
// `previous` is the stored object a replacement follows, or null for a new one.
Json compose(const TypeSpec& type, std::string_view id, const Json& body, const Json* previous, bool trashed) {
  Json object = Json::object();
  object["id"] = id;
  for (const auto& [key, value] : body.items()) {
    if (!isServiceMember(type, key)) object[key] = value;
  }
  // Read once, so that the stamps written by one change share the same time.
  std::int64_t now = nowMillis();
  for (const ServiceMember& member : type.serviceMembers) {
    // A member written on creation survives later changes. If the previous object lacks it, as one
    // loaded from a file may, it is stamped now.
    bool kept = previous != nullptr && member.written == Written::OnCreate && previous->contains(member.key);
    object[member.key] = kept ? previous->at(member.key) : stampValue(member.stamp, now);
  }
  if (type.hasTrash) {
    for (std::string_view flag : trashFlags) object[flag] = trashed;
  }
  return object;
}

std::unexpected<Refusal> notFound(const TypeSpec& type, std::string_view id) {
  return refuse(404, "%s %s not found", type.searchType, id);
}

// A member equals the searched text: a text as it is, a number or flag as its JSON text.
bool scalarMatches(const Json& value, std::string_view text) {
  // Numbers compare by their JSON spelling: 5 matches "5", but 5.0 is written "5.0" and does not.
  // Null, lists and objects match nothing.
  if (value.is_string()) return value.get_ref<const std::string&>() == text;
  if (value.is_number() || value.is_boolean()) return value.dump() == text;
  return false;
}

// The values a member offers to a search: a list offers its elements, and the tag wrapper
// its tags, so that an object can be found by one of its tags.
const Json& searchedValues(const Json& member) {
  // The contains test is required, because operator[] on a const object must not be given a
  // missing key.
  if (member.is_object() && member.contains("customerTags")) return member["customerTags"];
  return member;
}

// A missing member is no match. For a list one equal element is enough, so an empty list matches
// nothing.
bool memberMatches(const Json& object, const Condition& condition) {
  auto member = object.find(condition.key);
  if (member == object.end()) return false;
  const Json& values = searchedValues(*member);
  if (values.is_array()) {
    return std::ranges::any_of(values, [&](const Json& item) { return scalarMatches(item, condition.value); });
  }
  return scalarMatches(values, condition.value);
}

// With no conditions this is true for any object, so such a search lists the whole shelf.
bool matchesAll(const Json& object, const std::vector<Condition>& conditions) {
  return std::ranges::all_of(conditions, [&](const Condition& c) { return memberMatches(object, c); });
}

// The member that names a new object of a kind named by the client.
Answer<std::string> namedId(const TypeSpec& type, const Json& body) {
  auto name = body.find(type.idMember);
  if (name == body.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return refuse(400, "%s needs a text \"%s\"", type.searchType, type.idMember);
  }
  return name->get<std::string>();
}

const TypeSpec* typeNamed(std::span<const TypeSpec> types, std::string_view searchType) {
  auto type = std::ranges::find_if(types, [&](const TypeSpec& t) { return t.searchType == searchType; });
  return type == types.end() ? nullptr : &*type;
}

// Checks what the index relies on: each object has a text id, and no id occurs twice within its
// kind.
base::Status checkStoredObjects(const TypeSpec& type, const Json& objects) {
  if (!objects.is_array()) return base::failf("the %s objects are not a list", type.searchType);
  std::set<std::string> seen;
  for (const Json& object : objects) {
    // A non-object gets its own end iterator, so the next line handles it like an object without
    // an id.
    auto id = object.is_object() ? object.find("id") : object.end();
    if (id == object.end() || !id->is_string()) return base::failf("a %s object has no text \"id\"", type.searchType);
    if (!seen.insert(id->get<std::string>()).second) {
      return base::failf("the %s id %s occurs twice", type.searchType, id->get<std::string>());
    }
  }
  return {};
}

// Builds the result apart from the store, so a bad file is refused before anything is replaced.
base::Result<std::map<std::string_view, std::vector<Json>>> restore(std::span<const TypeSpec> types,
                                                                    const Json& saved) {
  // A missing version reads as null, which does not equal the number and is refused as well.
  if (!saved.is_object() || saved.value("version", Json()) != Json(dataFileVersion)) {
    return base::failf("it is not a version %d sandbox data file", dataFileVersion);
  }
  auto kinds = saved.find("objects");
  if (kinds == saved.end() || !kinds->is_object()) return base::fail("it has no \"objects\"");
  std::map<std::string_view, std::vector<Json>> objects;
  // Gives each known kind an entry, so that one missing from the file comes back empty.
  for (const TypeSpec& type : types) objects[type.searchType];
  for (const auto& [name, list] : kinds->items()) {
    const TypeSpec* type = typeNamed(types, name);
    if (type == nullptr) return base::failf("it holds objects of the unknown kind %s", name);
    if (auto checked = checkStoredObjects(*type, list); !checked) return std::unexpected(checked.error());
    // Keyed by the kind's own name, because a view of `name` would depend on the parsed file.
    objects[type->searchType] = list.get<std::vector<Json>>();
  }
  return objects;
}

}  // namespace

std::optional<Store::Kind::Place> Store::Kind::find(std::string_view id) {
  auto found = byId.find(id);
  if (found == byId.end()) return std::nullopt;
  return found->second;
}

// The id must not be in the index yet: emplace would leave the old entry, and the new object could
// not be found by id.
Store::Kind::Place Store::Kind::append(Json object) {
  Place place = objects.insert(objects.end(), std::move(object));
  byId.emplace(idOf(*place), place);
  return place;
}

// Splicing moves the list node itself, so `place` stays valid and putBack can return the same
// object without a copy.
std::list<Json> Store::Kind::takeOut(Place place) {
  std::list<Json> taken;
  byId.erase(idOf(*place));
  taken.splice(taken.end(), objects, place);
  return taken;
}

// `before` is the position that followed the object, so the order seen by searches is restored
// too.
void Store::Kind::putBack(std::list<Json>& taken, Place before) {
  Place place = taken.begin();
  objects.splice(before, taken, place);
  byId.emplace(idOf(*place), place);
}

Store::Store(std::span<const TypeSpec> types) : types_(types), ids_(std::random_device{}()) {
  // Creates an entry for each kind up front; the later at() calls rely on it and throw for a kind
  // not given here.
  for (const TypeSpec& type : types_) kinds_[type.searchType];
}

base::Status Store::persistIn(DataFile file) {
  std::lock_guard lock(mutex_);
  auto saved = file.read();
  if (!saved) return std::unexpected(saved.error());
  // When the read yields nothing, the objects already in memory stay.
  if (*saved) {
    auto objects = restore(types_, **saved);
    if (!objects) {
      return base::failf("the data file %s cannot be used: %s", file.path().string(), objects.error().message);
    }
    for (auto& [searchType, list] : *objects) {
      Kind& kind = kinds_.at(searchType);
      // The file's objects replace those in memory; the two are not merged.
      kind = Kind{};
      for (Json& object : list) kind.append(std::move(object));
    }
  }
  // Set last, so that a failed load leaves the store without this file and never overwrites it.
  file_ = std::move(file);
  return {};
}

// The caller must hold the mutex. Trashed objects and empty kinds are included.
Json Store::snapshot() const {
  Json kinds = Json::object();
  for (const TypeSpec& type : types_) {
    Json& list = kinds[type.searchType] = Json::array();
    for (const Json& object : kinds_.at(type.searchType).objects) list.push_back(object);
  }
  return Json{{"version", dataFileVersion}, {"objects", std::move(kinds)}};
}

// Called with the mutex held, after the change is made in memory. Each call writes the whole
// snapshot, so its cost grows with the store and not with the change. `undo` runs only when the
// write fails, and must restore exactly the earlier state. Without a file a change simply stands.
Answer<void> Store::keep(const std::function<void()>& undo) {
  if (!file_) return {};
  auto written = file_->write(snapshot());
  if (written) return {};
  undo();
  return refuse(500, "%s", written.error().message);
}

std::string Store::newId(const Kind& kind) {
  for (;;) {
    std::uint64_t high = ids_();
    std::uint64_t low = ids_();
    // The layout of a random (version 4) UUID, like the service's own identifiers.
    high = (high & std::uint64_t(0xffffffffffff0fff)) | std::uint64_t(0x4000);
    // Sets the top two bits to 10, so the fourth group starts with 8, 9, a or b; the line above
    // makes the third start with 4.
    low = (low & std::uint64_t(0x3fffffffffffffff)) | std::uint64_t(0x8000000000000000);
    // 32 hex digits, 4 dashes and the closing zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64, high >> 32,
                  (high >> 16) & 0xffff, high & 0xffff, low >> 48, low & std::uint64_t(0xffffffffffff));
    // Draws again if the id is taken, so the caller must hold the mutex until the object is added.
    if (!kind.byId.contains(std::string_view(text))) return text;
  }
}

Answer<Json> Store::create(const TypeSpec& type, const Json& body) {
  if (!body.is_object()) return refuse(400, "a %s must be a JSON object", type.searchType);
  if (auto shaped = checkShapes(type, body); !shaped) return std::unexpected(shaped.error());
  std::string id;
  if (!type.idMember.empty()) {
    auto named = namedId(type, body);
    if (!named) return std::unexpected(named.error());
    id = std::move(*named);
  }
  std::lock_guard lock(mutex_);
  Kind& kind = kinds_.at(type.searchType);
  // Only under the lock can an id be found free and stay free. Trashed objects remain in the
  // index, so their names still count as taken and give 409.
  if (type.idMember.empty()) {
    id = newId(kind);
  } else if (kind.find(id)) {
    return refuse(409, "%s %s exists already", type.searchType, id);
  }
  Kind::Place created = kind.append(compose(type, id, body, nullptr, false));
  if (auto kept = keep([&] { kind.takeOut(created); }); !kept) return std::unexpected(kept.error());
  return *created;
}

Answer<Json> Store::get(const TypeSpec& type, std::string_view id) const {
  std::lock_guard lock(mutex_);
  const Kind& kind = kinds_.at(type.searchType);
  // Does not look at the trash flag, so a trashed object can still be read by its id.
  auto found = kind.byId.find(id);
  if (found == kind.byId.end()) return notFound(type, id);
  return *found->second;
}

Answer<Json> Store::replace(const TypeSpec& type, std::string_view id, const Json& body, std::string_view kept) {
  if (!body.is_object()) return refuse(400, "a %s must be a JSON object", type.searchType);
  if (auto shaped = checkShapes(type, body); !shaped) return std::unexpected(shaped.error());
  // The body may leave the naming member out, but if present it must equal the id in the path.
  if (!type.idMember.empty() && body.contains(type.idMember) && body[type.idMember] != Json(id)) {
    return refuse(400, "\"%s\" names the %s and cannot change", type.idMember, type.searchType);
  }
  std::lock_guard lock(mutex_);
  auto place = kinds_.at(type.searchType).find(id);
  if (!place) return notFound(type, id);
  Json& object = **place;
  // The trash state is carried over, so replacing a trashed object does not bring it back.
  Json replacement = compose(type, id, body, &object, isTrashed(type, object));
  // `kept` names a member the body may not change: its stored value wins, and if none is stored,
  // the one from the body is dropped.
  if (!kept.empty()) {
    auto stored = object.find(kept);
    if (stored != object.end()) {
      replacement[kept] = *stored;
    } else {
      replacement.erase(kept);
    }
  }
  Json previous = std::exchange(object, std::move(replacement));
  if (auto done = keep([&] { object = std::move(previous); }); !done) return std::unexpected(done.error());
  return object;
}

Answer<Json> Store::edit(const TypeSpec& type, std::string_view id, const std::function<Answer<void>(Json&)>& change) {
  std::lock_guard lock(mutex_);
  auto place = kinds_.at(type.searchType).find(id);
  if (!place) return notFound(type, id);
  Json& object = **place;
  // A full copy, because `change` works on the stored object in place and may fail halfway. It
  // runs with the mutex held, and compose is not used, so service members are not stamped anew.
  Json previous = object;
  if (auto changed = change(object); !changed) {
    object = std::move(previous);
    return std::unexpected(changed.error());
  }
  if (auto kept = keep([&] { object = std::move(previous); }); !kept) return std::unexpected(kept.error());
  return object;
}

Answer<Json> Store::remove(const TypeSpec& type, std::string_view id, bool skipTrash) {
  std::lock_guard lock(mutex_);
  Kind& kind = kinds_.at(type.searchType);
  auto place = kind.find(id);
  if (!place) return notFound(type, id);
  Json& object = **place;
  // The answer in both cases below; for a kind with a trash it shows the object as trashed even
  // when it is removed for good.
  Json last = compose(type, id, object, &object, type.hasTrash);
  // The first removal only marks the object. A second one, or skipTrash, takes it out.
  if (type.hasTrash && !skipTrash && !isTrashed(type, object)) {
    Json previous = std::exchange(object, last);
    if (auto kept = keep([&] { object = std::move(previous); }); !kept) return std::unexpected(kept.error());
    return last;
  }
  // Taken before the object leaves the list, since afterwards its successor there can no longer be
  // reached from it.
  Kind::Place before = std::next(*place);
  std::list<Json> taken = kind.takeOut(*place);
  if (auto kept = keep([&] { kind.putBack(taken, before); }); !kept) return std::unexpected(kept.error());
  return last;
}

Answer<Json> Store::search(const TypeSpec& type, const SearchQuery& query, Shelf shelf) const {
  std::lock_guard lock(mutex_);
  Json items = Json::array();
  std::int64_t total = 0;
  for (const Json& object : kinds_.at(type.searchType).objects) {
    if (isTrashed(type, object) != (shelf == Shelf::Trash) || !matchesAll(object, query.conditions)) continue;
    // `total` is the number of earlier matches. With offset 2, limit 2 and five matches, those at
    // 2 and 3 are taken. Subtracting avoids the sum of offset and limit, which could overflow.
    if (total >= query.offset && total - query.offset < query.limit) items.push_back(object);
    ++total;
  }
  // Computed before `items` is moved away below. In that example 2 + 2 < 5, so more remain; an
  // offset past the last match gives false.
  bool moreItems = query.offset + std::int64_t(items.size()) < total;
  return Json{{"items", std::move(items)},
              {"offset", query.offset},
              {"limit", query.limit},
              {"totalItems", total},
              {"moreItems", moreItems}};
}

Answer<void> Store::setAcl(const TypeSpec& type, const std::vector<AclEntry>& entries) {
  std::lock_guard lock(mutex_);
  Kind& kind = kinds_.at(type.searchType);
  std::vector<Kind::Place> places;
  // All ids are resolved before anything changes, so one unknown id refuses the whole list.
  for (const AclEntry& entry : entries) {
    auto place = kind.find(entry.entityId);
    if (!place) return notFound(type, entry.entityId);
    places.push_back(*place);
  }
  // Kept in the order of the list, so that an object listed twice is put back as it was.
  std::vector<std::pair<Kind::Place, Json>> previous;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Json& object = *places[i];
    Json updated = object;
    updated["acl"] = Json{{"canView", entries[i].viewAcl}, {"canModify", entries[i].modifyAcl}};
    // compose reads the old object before exchange overwrites it, and the old value goes to the
    // undo list.
    previous.emplace_back(places[i], std::exchange(object, compose(type, entries[i].entityId, updated, &object,
                                                                   isTrashed(type, object))));
  }
  return keep([&] {
    // Runs backwards: an object listed twice has saved its original and then its first update, so
    // the original is restored last.
    for (auto undone = previous.rbegin(); undone != previous.rend(); ++undone)
      *undone->first = std::move(undone->second);
  });
}

Answer<void> Store::setMember(const TypeSpec& type, std::string_view id, std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  auto place = kinds_.at(type.searchType).find(id);
  if (!place) return notFound(type, id);
  Json& object = **place;
  Json updated = object;
  updated[key] = std::move(value);
  // Going through compose renews the stamps due on a change. It also means that a value given for
  // a service member is discarded.
  Json previous = std::exchange(object, compose(type, id, updated, &object, isTrashed(type, object)));
  return keep([&] { object = std::move(previous); });
}

}  // namespace sandbox
