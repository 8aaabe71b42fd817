#pragma once

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "sandbox/answer.hpp"
#include "sandbox/data_file.hpp"
#include "sandbox/requests.hpp"
#include "sandbox/types.hpp"

namespace sandbox {

// Which objects a search looks at: the live ones or those in the trash.
enum class Shelf { Live, Trash };

// The objects of every kind, in creation order, behind one lock. Each answer is the object
// as stored: the client's members in the order it sent them, with the identifier and the
// service's own members added. A change edits the object where it is, so that its cost does
// not grow with the store (the data file, when there is one, is still written whole).
class Store {
 public:
  explicit Store(std::span<const TypeSpec> types);

  // Takes the objects the file holds and writes every later change back to it. Meant for
  // start-up, before the first request.
  base::Status persistIn(DataFile file);

  Answer<Json> create(const TypeSpec& type, const Json& body);
  Answer<Json> get(const TypeSpec& type, std::string_view id) const;
  Answer<Json> replace(const TypeSpec& type, std::string_view id, const Json& body);
  // Moves a live object of a kind with a trash to the trash; removes it at once otherwise,
  // or when `skipTrash` is set, or when it is in the trash already.
  Answer<Json> remove(const TypeSpec& type, std::string_view id, bool skipTrash);
  // Changes the stored object where it is, for routes that edit members the client cannot
  // send (memberships); `change` may refuse, and then nothing changes. Answers the object.
  Answer<Json> edit(const TypeSpec& type, std::string_view id, const std::function<Answer<void>(Json&)>& change);
  // One page: {"items","offset","limit","totalItems","moreItems"}.
  Answer<Json> search(const TypeSpec& type, const SearchQuery& query, Shelf shelf) const;
  // Refuses the whole list when one of its objects does not exist.
  Answer<void> setAcl(const TypeSpec& type, const std::vector<AclEntry>& entries);

 private:
  // The objects of one kind in creation order, and where each one sits by its id.
  struct Kind {
    using Place = std::list<Json>::iterator;
    struct TextHash {
      using is_transparent = void;
      std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::list<Json> objects;
    std::unordered_map<std::string, Place, TextHash, std::equal_to<>> byId;

    // The object's place, or nothing when no object has the id.
    std::optional<Place> find(std::string_view id);
    Place append(Json object);
    // Takes the object out, to be put back by putBack until it is dropped.
    std::list<Json> takeOut(Place place);
    void putBack(std::list<Json>& taken, Place before);
  };

  // Keeps a change once the data file, if any, holds it, so that what is answered is always
  // what survives a restart; otherwise `undo` puts back what the change edited.
  Answer<void> keep(const std::function<void()>& undo);
  Json snapshot() const;
  std::string newId(const Kind& kind);

  std::span<const TypeSpec> types_;
  mutable std::mutex mutex_;
  std::map<std::string_view, Kind> kinds_;
  std::optional<DataFile> file_;
  std::mt19937_64 ids_;
};

}  // namespace sandbox
