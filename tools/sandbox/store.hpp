#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string_view>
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
// service's own members added.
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
  // One page: {"items","offset","limit","totalItems","moreItems"}.
  Answer<Json> search(const TypeSpec& type, const SearchQuery& query, Shelf shelf) const;
  // Refuses the whole list when one of its objects does not exist.
  Answer<void> setAcl(const TypeSpec& type, const std::vector<AclEntry>& entries);

 private:
  using Objects = std::map<std::string_view, std::vector<Json>>;

  // Applies `edit` to a copy and keeps the copy once the data file, if any, holds it, so
  // that what is answered is always what survives a restart.
  Answer<Json> change(const std::function<Answer<Json>(Objects&)>& edit);
  std::string newId(const std::vector<Json>& objects);

  std::span<const TypeSpec> types_;
  mutable std::mutex mutex_;
  Objects objects_;
  std::optional<DataFile> file_;
  std::mt19937_64 ids_;
};

}  // namespace sandbox
