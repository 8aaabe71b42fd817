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

constexpr int dataFileVersion = 1;

std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool isServiceMember(const TypeSpec& type, std::string_view key) {
  if (key == "id") return true;
  if (type.hasTrash && std::ranges::find(trashFlags, key) != trashFlags.end()) return true;
  return std::ranges::any_of(type.serviceMembers, [&](const ServiceMember& m) { return m.key == key; });
}

bool isTrashed(const TypeSpec& type, const Json& object) {
  return type.hasTrash && object.value("inTrash", false);
}

const std::string& idOf(const Json& object) { return object.at("id").get_ref<const std::string&>(); }

// The stored form of an object: its id, the client's members as sent, then the service's.
// `previous` is the stored object a replacement follows, or null for a new one.
Json compose(const TypeSpec& type, std::string_view id, const Json& body, const Json* previous, bool trashed) {
  Json object = Json::object();
  object["id"] = id;
  for (const auto& [key, value] : body.items()) {
    if (!isServiceMember(type, key)) object[key] = value;
  }
  std::int64_t now = nowMillis();
  for (const ServiceMember& member : type.serviceMembers) {
    bool kept = previous != nullptr && member.written == Written::OnCreate && previous->contains(member.key);
    object[member.key] = kept ? previous->at(member.key) : stampValue(member.stamp, now);
  }
  if (type.hasTrash) {
    for (std::string_view flag : trashFlags) object[flag] = trashed;
  }
  return object;
}

auto findById(std::vector<Json>& objects, std::string_view id) {
  return std::ranges::find_if(objects, [&](const Json& object) { return idOf(object) == id; });
}

auto findById(const std::vector<Json>& objects, std::string_view id) {
  return std::ranges::find_if(objects, [&](const Json& object) { return idOf(object) == id; });
}

std::unexpected<Refusal> notFound(const TypeSpec& type, std::string_view id) {
  return refuse(404, "%s %s not found", type.searchType, id);
}

// A member equals the searched text: a text as it is, a number or flag as its JSON text.
bool scalarMatches(const Json& value, std::string_view text) {
  if (value.is_string()) return value.get_ref<const std::string&>() == text;
  if (value.is_number() || value.is_boolean()) return value.dump() == text;
  return false;
}

// The values a member offers to a search: a list offers its elements, and the tag wrapper
// its tags, so that an object can be found by one of its tags.
const Json& searchedValues(const Json& member) {
  if (member.is_object() && member.contains("customerTags")) return member["customerTags"];
  return member;
}

bool memberMatches(const Json& object, const Condition& condition) {
  auto member = object.find(condition.key);
  if (member == object.end()) return false;
  const Json& values = searchedValues(*member);
  if (values.is_array()) {
    return std::ranges::any_of(values, [&](const Json& item) { return scalarMatches(item, condition.value); });
  }
  return scalarMatches(values, condition.value);
}

bool matchesAll(const Json& object, const std::vector<Condition>& conditions) {
  return std::ranges::all_of(conditions, [&](const Condition& c) { return memberMatches(object, c); });
}

// The identifier of a new object: the member that names it for kinds named by the client,
// else a fresh random one.
Answer<std::string> namedId(const TypeSpec& type, const Json& body, const std::vector<Json>& objects) {
  auto name = body.find(type.idMember);
  if (name == body.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return refuse(400, "%s needs a text \"%s\"", type.searchType, type.idMember);
  }
  const std::string& id = name->get_ref<const std::string&>();
  if (findById(objects, id) != objects.end()) return refuse(409, "%s %s exists already", type.searchType, id);
  return id;
}

Json snapshot(std::span<const TypeSpec> types, const std::map<std::string_view, std::vector<Json>>& objects) {
  Json kinds = Json::object();
  for (const TypeSpec& type : types) kinds[type.searchType] = objects.at(type.searchType);
  return Json{{"version", dataFileVersion}, {"objects", std::move(kinds)}};
}

const TypeSpec* typeNamed(std::span<const TypeSpec> types, std::string_view searchType) {
  auto type = std::ranges::find_if(types, [&](const TypeSpec& t) { return t.searchType == searchType; });
  return type == types.end() ? nullptr : &*type;
}

base::Status checkStoredObjects(const TypeSpec& type, const Json& objects) {
  if (!objects.is_array()) return base::failf("the %s objects are not a list", type.searchType);
  std::set<std::string> seen;
  for (const Json& object : objects) {
    auto id = object.is_object() ? object.find("id") : object.end();
    if (id == object.end() || !id->is_string()) return base::failf("a %s object has no text \"id\"", type.searchType);
    if (!seen.insert(id->get<std::string>()).second) {
      return base::failf("the %s id %s occurs twice", type.searchType, id->get<std::string>());
    }
  }
  return {};
}

base::Result<std::map<std::string_view, std::vector<Json>>> restore(std::span<const TypeSpec> types, const Json& saved) {
  if (!saved.is_object() || saved.value("version", Json()) != Json(dataFileVersion)) {
    return base::failf("it is not a version %d sandbox data file", dataFileVersion);
  }
  auto kinds = saved.find("objects");
  if (kinds == saved.end() || !kinds->is_object()) return base::fail("it has no \"objects\"");
  std::map<std::string_view, std::vector<Json>> objects;
  for (const TypeSpec& type : types) objects[type.searchType];
  for (const auto& [name, list] : kinds->items()) {
    const TypeSpec* type = typeNamed(types, name);
    if (type == nullptr) return base::failf("it holds objects of the unknown kind %s", name);
    if (auto checked = checkStoredObjects(*type, list); !checked) return std::unexpected(checked.error());
    objects[type->searchType] = list.get<std::vector<Json>>();
  }
  return objects;
}

}  // namespace

Store::Store(std::span<const TypeSpec> types) : types_(types), ids_(std::random_device{}()) {
  for (const TypeSpec& type : types_) objects_[type.searchType];
}

base::Status Store::persistIn(DataFile file) {
  std::lock_guard lock(mutex_);
  auto saved = file.read();
  if (!saved) return std::unexpected(saved.error());
  if (*saved) {
    auto objects = restore(types_, **saved);
    if (!objects) {
      return base::failf("the data file %s cannot be used: %s", file.path().string(), objects.error().message);
    }
    objects_ = std::move(*objects);
  }
  file_ = std::move(file);
  return {};
}

Answer<Json> Store::change(const std::function<Answer<Json>(Objects&)>& edit) {
  std::lock_guard lock(mutex_);
  Objects next = objects_;
  Answer<Json> answer = edit(next);
  if (!answer) return answer;
  if (file_) {
    if (auto written = file_->write(snapshot(types_, next)); !written) return refuse(500, "%s", written.error().message);
  }
  objects_ = std::move(next);
  return answer;
}

std::string Store::newId(const std::vector<Json>& objects) {
  for (;;) {
    std::uint64_t high = ids_();
    std::uint64_t low = ids_();
    // The layout of a random (version 4) UUID, like the service's own identifiers.
    high = (high & std::uint64_t(0xffffffffffff0fff)) | std::uint64_t(0x4000);
    low = (low & std::uint64_t(0x3fffffffffffffff)) | std::uint64_t(0x8000000000000000);
    char text[37];
    std::snprintf(text, sizeof text, "%08" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%04" PRIx64 "-%012" PRIx64, high >> 32,
                  (high >> 16) & 0xffff, high & 0xffff, low >> 48, low & std::uint64_t(0xffffffffffff));
    if (findById(objects, text) == objects.end()) return text;
  }
}

Answer<Json> Store::create(const TypeSpec& type, const Json& body) {
  if (!body.is_object()) return refuse(400, "a %s must be a JSON object", type.searchType);
  if (auto shaped = checkShapes(type, body); !shaped) return std::unexpected(shaped.error());
  return change([&](Objects& objects) -> Answer<Json> {
    std::vector<Json>& list = objects[type.searchType];
    std::string id;
    if (type.idMember.empty()) {
      id = newId(list);
    } else {
      auto named = namedId(type, body, list);
      if (!named) return std::unexpected(named.error());
      id = std::move(*named);
    }
    list.push_back(compose(type, id, body, nullptr, false));
    return list.back();
  });
}

Answer<Json> Store::get(const TypeSpec& type, std::string_view id) const {
  std::lock_guard lock(mutex_);
  const std::vector<Json>& list = objects_.at(type.searchType);
  auto object = findById(list, id);
  if (object == list.end()) return notFound(type, id);
  return *object;
}

Answer<Json> Store::replace(const TypeSpec& type, std::string_view id, const Json& body) {
  if (!body.is_object()) return refuse(400, "a %s must be a JSON object", type.searchType);
  if (auto shaped = checkShapes(type, body); !shaped) return std::unexpected(shaped.error());
  if (!type.idMember.empty() && body.contains(type.idMember) && body[type.idMember] != Json(id)) {
    return refuse(400, "\"%s\" names the %s and cannot change", type.idMember, type.searchType);
  }
  return change([&](Objects& objects) -> Answer<Json> {
    std::vector<Json>& list = objects[type.searchType];
    auto object = findById(list, id);
    if (object == list.end()) return notFound(type, id);
    *object = compose(type, id, body, &*object, isTrashed(type, *object));
    return *object;
  });
}

Answer<Json> Store::remove(const TypeSpec& type, std::string_view id, bool skipTrash) {
  return change([&](Objects& objects) -> Answer<Json> {
    std::vector<Json>& list = objects[type.searchType];
    auto object = findById(list, id);
    if (object == list.end()) return notFound(type, id);
    bool toTrash = type.hasTrash && !skipTrash && !isTrashed(type, *object);
    Json last = compose(type, id, *object, &*object, type.hasTrash);
    if (toTrash) {
      *object = last;
    } else {
      list.erase(object);
    }
    return last;
  });
}

Answer<Json> Store::search(const TypeSpec& type, const SearchQuery& query, Shelf shelf) const {
  std::lock_guard lock(mutex_);
  Json items = Json::array();
  std::int64_t total = 0;
  for (const Json& object : objects_.at(type.searchType)) {
    if (isTrashed(type, object) != (shelf == Shelf::Trash) || !matchesAll(object, query.conditions)) continue;
    if (total >= query.offset && total - query.offset < query.limit) items.push_back(object);
    ++total;
  }
  bool moreItems = query.offset + std::int64_t(items.size()) < total;
  return Json{{"items", std::move(items)},
              {"offset", query.offset},
              {"limit", query.limit},
              {"totalItems", total},
              {"moreItems", moreItems}};
}

Answer<void> Store::setAcl(const TypeSpec& type, const std::vector<AclEntry>& entries) {
  auto changed = change([&](Objects& objects) -> Answer<Json> {
    std::vector<Json>& list = objects[type.searchType];
    for (const AclEntry& entry : entries) {
      auto object = findById(list, entry.entityId);
      if (object == list.end()) return notFound(type, entry.entityId);
      Json updated = *object;
      updated["acl"] = Json{{"canView", entry.viewAcl}, {"canModify", entry.modifyAcl}};
      *object = compose(type, entry.entityId, updated, &*object, isTrashed(type, *object));
    }
    return nullptr;
  });
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace sandbox
