#include "jsontext/read.hpp"

#include <functional>
#include <memory>
#include <vector>

#include "json/json.hpp"

namespace jsontext {

namespace {

// Finds an ordered object's members by name: the library's own lookup walks every member,
// which made reading an object quadratic in its size. Open addressing over the members'
// places, each slot keeping its name's hash, so that growing hashes no name again; the
// names stay where the object keeps them.
template <class Members>
class MemberIndex {
 public:
  explicit MemberIndex(const Members& members) : members_(members), slots_(64) {
    for (std::size_t place = 0; place < members.size(); ++place) add(place, hashOf(members[place].first));
  }

  static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // The member's place, if the object has it.
  std::optional<std::size_t> find(std::string_view name, std::size_t hash) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].placed != 0; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.hash == hash && members_[slot.placed - 1].first == name) return slot.placed - 1;
    }
    return std::nullopt;
  }

  // `place` must hold a name the index does not have yet.
  void add(std::size_t place, std::size_t hash) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    insert({place + 1, hash});
    ++count_;
  }

 private:
  struct Slot {
    std::size_t placed = 0;  // the place plus one; 0 for an empty slot
    std::size_t hash = 0;
  };

  void insert(Slot slot) {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = slot.hash & mask;
    while (slots_[at].placed != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void grow() {
    std::vector<Slot> previous(slots_.size() * 2);
    previous.swap(slots_);
    for (const Slot& slot : previous) {
      if (slot.placed != 0) insert(slot);
    }
  }

  const Members& members_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

template <class Object>
struct MembersOf {
  using type = Object;
};
template <class Object>
requires requires { typename Object::Container; }
struct MembersOf<Object> {
  using type = typename Object::Container;
};

// Builds a tree from the events, as the library's own parser would build it.
template <class Json>
class TreeSink {
 public:
  explicit TreeSink(Json& root) : root_(root) {}

  bool null() { return place(Json(nullptr)); }
  bool boolean(bool value) { return place(Json(value)); }
  bool integer(std::int64_t value) { return place(Json(value)); }
  bool unsignedInteger(std::uint64_t value) { return place(Json(value)); }
  bool floating(double value, std::string_view) { return place(Json(value)); }
  bool string(std::string&& value) { return place(Json(std::move(value))); }
  bool key(std::string&& name) {
    member_ = &slotOf(std::move(name));
    return true;
  }
  bool startObject() { return open(Json::object()); }
  bool endObject() { return close(); }
  bool startArray() { return open(Json::array()); }
  bool endArray() { return close(); }

 private:
  using Object = typename Json::object_t;
  // An ordered object is a vector of members underneath.
  static constexpr bool kOrdered = requires { typename Object::Container; };
  using Members = typename MembersOf<Object>::type;

  struct Open {
    Json* container;
    // For an ordered object past a few members.
    std::unique_ptr<MemberIndex<Members>> index;
  };

  // Below this many members, walking them is cheaper than an index.
  static constexpr std::size_t kIndexFrom = 16;

  // Where the value goes: the root, the end of the open array, or the member named last.
  // The place stays put while the value is open, since its container takes nothing else
  // until it closes.
  Json& put(Json&& value) {
    if (open_.empty()) return root_ = std::move(value);
    Json& container = *open_.back().container;
    if (container.is_array()) {
      auto& array = container.template get_ref<typename Json::array_t&>();
      array.push_back(std::move(value));
      return array.back();
    }
    return *member_ = std::move(value);
  }

  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }
  bool open(Json&& empty) {
    open_.push_back({&put(std::move(empty)), nullptr});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // A repeated name is given its first place, where the last value then stands.
  Json& slotOf(std::string&& name) {
    Open& open = open_.back();
    auto& object = open.container->template get_ref<Object&>();
    if constexpr (!kOrdered) {
      return object[std::move(name)];
    } else {
      auto& members = static_cast<Members&>(object);
      std::size_t hash = open.index ? MemberIndex<Members>::hashOf(name) : 0;
      if (open.index) {
        if (auto place = open.index->find(name, hash)) return members[*place].second;
      } else {
        for (auto& member : members) {
          if (member.first == name) return member.second;
        }
      }
      members.emplace_back(std::move(name), Json());
      if (open.index) {
        open.index->add(members.size() - 1, hash);
      } else if (members.size() >= kIndexFrom) {
        open.index = std::make_unique<MemberIndex<Members>>(members);
      }
      return members.back().second;
    }
  }

  Json& root_;
  std::vector<Open> open_;
  Json* member_ = nullptr;
};

template <class Json>
std::expected<Json, Fault> readTree(std::string_view text, Bounds bounds) {
  Json root;
  TreeSink<Json> sink(root);
  if (auto fault = readEvents(text, sink, bounds)) return std::unexpected(*fault);
  return root;
}

}  // namespace

Position positionOf(std::string_view text, std::size_t byte) {
  json::TextPosition at = json::positionAt(text, byte == 0 ? 0 : byte - 1);
  return {at.line, at.column};
}

std::expected<nlohmann::json, Fault> read(std::string_view text, Bounds bounds) {
  return readTree<nlohmann::json>(text, bounds);
}

std::expected<nlohmann::ordered_json, Fault> readOrdered(std::string_view text, Bounds bounds) {
  return readTree<nlohmann::ordered_json>(text, bounds);
}

}  // namespace jsontext
