#pragma once

// The common shape of the service's object services: one row of data per service, and one
// generic service over it.
//
//   inline constexpr ServiceSpec kTargetService{.id = &Target::ID,
//       .basePath = "/api/v2/notificant", .searchType = "notificant",
//       .getRefusal = "target id field is not set", .changeRefusal = "target id field not set",
//       .changeRefuses = Refuse::Absent, .afterDelete = Cleared::Absent};
//   using Targets = ObjectService<kTargetService>;
//
//   Targets targets(client);
//   targets.Get(target);           // GET    /api/v2/notificant/{id}
//   targets.Find(conditions);      // POST   /api/v2/search/notificant, page by page
//   targets.Create(target);        // POST   /api/v2/notificant
//   targets.Update(target);        // PUT    /api/v2/notificant/{id}
//   targets.Delete(target);        // DELETE /api/v2/notificant/{id}
//
// A service with a trash takes Delete(record, skipTrash) instead, offers FindDeleted (the
// search of its trash) and tells a trashed record by inTrash; one with access lists offers
// SetACL. A service whose exchange differs from this pattern is written by hand.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client/access_control_lists.hpp"
#include "client/common.hpp"
#include "client/orvanter.hpp"
#include "client/search.hpp"

namespace orvant {

// Which identifiers Update and Delete refuse: absent or empty ones, or only absent ones (a
// present empty one is then sent, and the service answers with an error).
enum class Refuse { Empty, Absent };

// What a successful Delete leaves in the record's identifier.
enum class Cleared { Absent, Empty, Kept };

template <class R, class Id>
struct ServiceSpec {
  Id R::*id;  // std::optional<std::string> or std::string
  std::string_view basePath;
  std::string_view searchType;
  // Get refuses an absent or empty identifier with this text.
  std::string_view getRefusal;
  std::string_view changeRefusal;
  Refuse changeRefuses = Refuse::Empty;
  bool trash = false;
  bool accessLists = false;
  Cleared afterDelete = Cleared::Empty;
  // Checks the fields Create needs; null when it needs none.
  Status (*createCheck)(const R&) = nullptr;
};

namespace detail {

template <class S>
struct RowOf;
template <class R, class Id>
struct RowOf<ServiceSpec<R, Id>> {
  using Record = R;
};

inline bool isAbsent(const std::optional<std::string>& id) { return !id; }
inline bool isAbsent(const std::string& id) { return id.empty(); }
inline bool isEmpty(const std::optional<std::string>& id) { return !id || id->empty(); }
inline bool isEmpty(const std::string& id) { return id.empty(); }
inline std::string_view textOf(const std::optional<std::string>& id) {
  return id ? std::string_view(*id) : std::string_view();
}
inline std::string_view textOf(const std::string& id) { return id; }

inline void clear(std::optional<std::string>& id, Cleared how) {
  if (how == Cleared::Absent) id.reset();
  if (how == Cleared::Empty) id = "";
}
inline void clear(std::string& id, Cleared how) {
  if (how != Cleared::Kept) id.clear();
}

// The flags through which the service marks an object of a kind with a trash as trashed:
// "deleted" and "inTrash", whichever of them the record carries.
template <class R>
bool trashFlagged(const R& record) {
  bool flagged = false;
  if constexpr (requires { record.Deleted; }) flagged = flagged || record.Deleted;
  if constexpr (requires { record.InTrash; }) flagged = flagged || record.InTrash;
  return flagged;
}

}  // namespace detail

template <const auto& Row>
class ObjectService {
 public:
  using Record = typename detail::RowOf<std::remove_cvref_t<decltype(Row)>>::Record;
  static constexpr const auto& row = Row;

  // The service holds the client by reference: never one made for the call alone.
  explicit ObjectService(const Orvanter& client) : client_(client) {}
  explicit ObjectService(const Orvanter&& client) = delete;

  // The record's identifier as a text ("" when absent), and a record that holds only it.
  static std::string identifier(const Record& record) { return std::string(detail::textOf(record.*Row.id)); }
  static Record withIdentifier(std::string id) {
    Record record{};
    record.*Row.id = std::move(id);
    return record;
  }

  // An answer without the record, or whose record has no identifier, fails: taken as it
  // is, it would make the object look gone, or empty.
  Status Get(Record& record) const {
    if (detail::isEmpty(record.*Row.id)) return base::fail(std::string(Row.getRefusal));
    auto read = crudWithPayload(client_, "GET", pathOf(record), &record, &record, std::nullopt, Row.searchType);
    if (read && detail::isEmpty(record.*Row.id)) return base::fail("the service's answer carries no id");
    return read;
  }

  Result<std::vector<Record>> Find(const std::vector<SearchCondition>& conditions) const {
    return orvant::Find<Record>(client_, Row.searchType, conditions);
  }

  // The same among the objects in the service's trash.
  Result<std::vector<Record>> FindDeleted(const std::vector<SearchCondition>& conditions) const requires(Row.trash) {
    return orvant::Find<Record>(client_, Row.searchType, conditions, true);
  }

  // Whether the service answered the record as deleted or in its trash: a GET still finds
  // such an object, and so does the search of the trash, but it is gone for its owner.
  static bool inTrash(const Record& record) {
    if constexpr (Row.trash) return detail::trashFlagged(record);
    return false;
  }

  // The answer fills the record, the new identifier included.
  Status Create(Record& record) const {
    if (Row.createCheck != nullptr) {
      if (auto complete = Row.createCheck(record); !complete) return complete;
    }
    return crudWithPayload(client_, "POST", Row.basePath, &record, &record);
  }

  Status Update(Record& record) const {
    if (auto allowed = checkChange(record); !allowed) return allowed;
    return crudWithPayload(client_, "PUT", pathOf(record), &record, &record);
  }

  // skipTrash deletes at once instead of moving the object to the service's trash.
  Status Delete(Record& record, bool skipTrash) const requires(Row.trash) {
    return remove(record, QueryParams{{"skipTrash", skipTrash ? "true" : "false"}});
  }

  Status Delete(Record& record) const requires(!Row.trash) { return remove(record, std::nullopt); }

  // Replaces who may view and who may modify the object.
  Status SetACL(std::string_view id, const std::vector<std::string>& canView,
                const std::vector<std::string>& canModify) const requires(Row.accessLists) {
    return putEntityACL(id, canView, canModify, Row.basePath, client_);
  }

 protected:
  static std::string pathOf(const Record& record) { return objectPath(Row.basePath, detail::textOf(record.*Row.id)); }

  // Whether Update and Delete may send a change for this record's identifier.
  static Status checkChange(const Record& record) {
    const auto& id = record.*Row.id;
    bool refused = Row.changeRefuses == Refuse::Empty ? detail::isEmpty(id) : detail::isAbsent(id);
    if (refused) return base::fail(std::string(Row.changeRefusal));
    return {};
  }

  const Orvanter& client_;

 private:
  Status remove(Record& record, const std::optional<QueryParams>& params) const {
    if (auto allowed = checkChange(record); !allowed) return allowed;
    auto deleted = crudWithPayload(client_, "DELETE", pathOf(record), &record, &record, params);
    if (!deleted) return deleted;
    detail::clear(record.*Row.id, Row.afterDelete);
    return {};
  }
};

}  // namespace orvant
