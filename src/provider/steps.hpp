#pragma once

// The steps that resources' callbacks share, named so that a callback reads like its
// message table:
//
//   auto metric = DerivedMetrics::withIdentifier(d.id());
//   auto found = fetchOrForget(d, metrics, metric, "unable to find Orvant Derived Metric %s. %s", d.id());
//   if (!found || !*found) return statusOf(found);
//
// A message takes the object's name or identifier for its first %s and the cause for its
// second, but for assignCreatedId's, which takes the cause alone.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"
#include "client/common.hpp"
#include "client/search.hpp"
#include "plugin/handle.hpp"
#include "provider/common.hpp"
#include "provider/lock_table.hpp"

namespace provider {

// A create the service answered with success but without an identifier: its object was made
// all the same, and the host must not take it for one that was not.
inline std::unexpected<base::Error> madeWithoutId(std::unexpected<base::Error> failure) {
  failure.error().mayHaveTakenEffect = true;
  return failure;
}

// How a resource recognises, in a failed fetch, an object that no longer exists.
using GoneTest = bool (*)(const base::Error&);

// The summary of the warning with which a callback forgets an object in the service's trash;
// the host puts it after the object's address, as the reason the object is gone.
inline constexpr std::string_view kInTrash = "it is in the service's trash";

// Forgets an object that the service answered as deleted or in its trash: it is gone for
// the configuration, exactly as one that is not found, so that the host plans to create it
// again, and the warning says why (its detail, what the apply will do about the one there).
template <class Service>
bool forgetIfTrashed(plugin::ResourceHandle& d, const typename Service::Record& record, std::string_view detail = {}) {
  bool trashed = false;  // services written by hand keep no trash
  if constexpr (requires { Service::inTrash(record); }) trashed = Service::inTrash(record);
  if (!trashed) return false;
  d.assignId("");
  d.warn(std::string(kInTrash), std::nullopt, std::string(detail));
  return true;
}

// Fetches the object the handle names into `record`: true when found; false when the
// fetch failed the not-found test or found the object in the service's trash, after
// assigning the empty identifier so that the host plans to create the object again (with
// the warning of forgetIfTrashed, given `trashDetail`); the message with the cause for any
// other failure, which must not make the host create a second object beside the first.
template <class Service>
base::Result<bool> fetchOrForget(plugin::ResourceHandle& d, const Service& service, typename Service::Record& record,
                                 std::string_view message, std::string_view subject, GoneTest gone = orvant::isNotFound,
                                 std::string_view trashDetail = {}) {
  auto fetched = service.Get(record);
  if (fetched) return !forgetIfTrashed<Service>(d, record, trashDetail);
  if (gone(fetched.error())) {
    d.assignId("");
    return false;
  }
  return base::wrapf(fetched.error(), message, subject, fetched.error().message);
}

// The outcome of a step that found nothing to do as the callback's own: success for a
// forgotten object, the failure as it is.
template <class T>
base::Status statusOf(const base::Result<T>& step) {
  if (!step) return std::unexpected(step.error());
  return {};
}

// The condition of an exact search on an object's identifier.
inline orvant::SearchCondition idCondition(const std::string& id) {
  return orvant::SearchCondition{.Key = "id", .Value = id, .MatchingMethod = "EXACT"};
}

// Looks the object up by an exact search on its identifier, for services whose resources
// find it that way: the first object found, or none when the search finds nothing.
template <class Service>
base::Result<std::optional<typename Service::Record>> findById(const Service& service, const std::string& id) {
  auto found = service.Find({idCondition(id)});
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::nullopt;
  // Found, but without its identifier it cannot be told from nothing found.
  if (Service::identifier(found->front()).empty()) {
    return base::failf("the service's answer for %s carries no id", id);
  }
  return std::move(found->front());
}

// The search leaves out what the service holds in its trash: when the search of the trash
// finds the object there, the warning of forgetIfTrashed says that this is why it is gone.
// A failure of that search is logged and changes nothing, the object being gone either way.
template <class Service>
void sayIfTrashed(plugin::ResourceHandle& d, const Service& service, const std::string& id) {
  if constexpr (requires { service.FindDeleted(std::vector<orvant::SearchCondition>{}); }) {
    auto trashed = service.FindDeleted({idCondition(id)});
    if (!trashed) {
      base::logf("[DEBUG] the search of the trash for %s failed: %s", id, trashed.error().message);
    } else if (!trashed->empty()) {
      d.warn(std::string(kInTrash));
    }
  }
}

// The same, for resources that forget an object the search no longer finds: then, when the
// failure passes the `gone` test, or when what it finds is in the service's trash, the empty
// identifier is assigned and nothing is found.
template <class Service>
base::Result<std::optional<typename Service::Record>> findOrForget(plugin::ResourceHandle& d, const Service& service,
                                                                   GoneTest gone = nullptr) {
  const std::string id = d.id();
  auto found = findById(service, id);
  if (!found && gone != nullptr && gone(found.error())) found = std::nullopt;
  if (!found) return found;
  if (*found && forgetIfTrashed<Service>(d, **found)) return std::optional<typename Service::Record>();
  if (!*found) {
    d.assignId("");
    sayIfTrashed(d, service, id);
  }
  return found;
}

// Creates the object and assigns its identifier; an answer without one fails, since the
// object could never be found again, and nothing is recorded. With a lock name, the create
// request alone runs while holding that lock of the process's table.
template <class Service>
base::Status createAndAssignId(plugin::ResourceHandle& d, const Service& service, typename Service::Record& record,
                               std::string_view message, std::string_view subject, std::string_view lock = {}) {
  base::Status created;
  if (lock.empty()) {
    created = service.Create(record);
  } else {
    KeyedLocks::Guard held(keyedLocks, std::string(lock));
    created = service.Create(record);
  }
  if (!created) return base::wrapf(created.error(), message, subject, created.error().message);
  std::string id = Service::identifier(record);
  if (id.empty()) return madeWithoutId(base::failf(message, subject, "the service's answer carries no id"));
  d.assignId(std::move(id));
  return {};
}

// What the read of a dashboard in the trash says the apply will do (createPastTrash), as
// its url names both.
inline constexpr std::string_view kDashboardTrashDetail =
    "The apply removes it from the trash for good and creates the dashboard again, since the one in the trash "
    "holds its url.";

// Creates an object whose identifier the configuration names (a dashboard's url). One in
// the service's trash may hold that identifier still: the read counted it gone and said
// what the apply does about it, so when the service refuses the create as a conflict and
// the object by that identifier is in its trash, that one is removed for good and the
// create sent again. Any other refusal is the result as it is, and nothing is removed.
template <class Service>
base::Status createPastTrash(const Service& service, typename Service::Record& record) {
  auto created = service.Create(record);
  // A refusal leaves the record as it was sent, and the service holds nothing new.
  if (created || created.error().answerStatus != 409) return created;
  auto held = Service::withIdentifier(Service::identifier(record));
  if (auto found = service.Get(held); !found || !Service::inTrash(held)) return created;
  base::logf("[INFO] removing %s for good from the service's trash, where it holds the identifier to create",
             Service::identifier(record));
  if (auto purged = service.Delete(held, true); !purged) {
    return base::failf("%s (the one in the service's trash by that identifier could not be removed: %s)",
                       created.error().message, purged.error().message);
  }
  return service.Create(record);
}

// What the description of a type whose delete is fetchAndDelete says of it.
inline constexpr std::string_view kDeletedForGood =
    " A destroy deletes it for good: it does not go to the service's trash.";

// Fetches the object the handle names and deletes it straight past the trash: the host has
// already decided that it is to go. One that cannot be fetched fails with `findMessage`;
// nothing is deleted unseen. One that is gone fails too, unless the resource gives the test
// that tells it (`alreadyGone`), for which it counts as deleted.
template <class Service>
base::Status fetchAndDelete(plugin::ResourceHandle& d, const Service& service, std::string_view findMessage,
                            std::string_view deleteMessage, GoneTest alreadyGone = nullptr) {
  auto record = Service::withIdentifier(d.id());
  if (auto found = service.Get(record); !found) {
    if (alreadyGone != nullptr && alreadyGone(found.error())) {
      d.assignId("");
      return {};
    }
    return base::wrapf(found.error(), findMessage, d.id(), found.error().message);
  }
  if (auto deleted = service.Delete(record, true); !deleted) {
    return base::wrapf(deleted.error(), deleteMessage, d.id(), deleted.error().message);
  }
  d.assignId("");
  return {};
}

// Assigns the identifier that a create answered with, for resources whose failure message
// takes the cause alone: an answer without one fails, naming the object in the cause, and
// nothing is recorded.
inline base::Status assignCreatedId(plugin::ResourceHandle& d, std::string id, std::string_view message,
                                    std::string_view object) {
  if (id.empty()) {
    return madeWithoutId(base::failf(message, base::format("the service's answer for %s carries no id", object)));
  }
  d.assignId(std::move(id));
  return {};
}

// Sets the access lists when `can_view` or `can_modify` changed.
template <class Service>
base::Status setAccessListsIfChanged(const plugin::ResourceHandle& d, const Service& service, std::string_view id,
                                     std::string_view message, std::string_view subject) {
  if (!d.anyChanged("can_view", "can_modify")) return {};
  auto acl = decodeAccessControlList(d);
  if (auto set = service.SetACL(id, acl.canView, acl.canModify); !set) {
    return base::wrapf(set.error(), message, subject, set.error().message);
  }
  return {};
}

}  // namespace provider
