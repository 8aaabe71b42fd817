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

#include "base/error.hpp"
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

// Fetches the object the handle names into `record`: true when found; false when the
// fetch failed the not-found test, after assigning the empty identifier so that the host
// plans to create the object again; the message with the cause for any other failure,
// which must not make the host create a second object beside the first.
template <class Service>
base::Result<bool> fetchOrForget(plugin::ResourceHandle& d, const Service& service, typename Service::Record& record,
                                 std::string_view message, std::string_view subject,
                                 GoneTest gone = orvant::isNotFound) {
  auto fetched = service.Get(record);
  if (fetched) return true;
  if (gone(fetched.error())) {
    d.assignId("");
    return false;
  }
  return base::failf(message, subject, fetched.error().message);
}

// The outcome of a step that found nothing to do as the callback's own: success for a
// forgotten object, the failure as it is.
template <class T>
base::Status statusOf(const base::Result<T>& step) {
  if (!step) return std::unexpected(step.error());
  return {};
}

// Looks the object up by an exact search on its identifier, for services whose resources
// find it that way: the first object found, or none when the search finds nothing.
template <class Service>
base::Result<std::optional<typename Service::Record>> findById(const Service& service, const std::string& id) {
  auto found = service.Find({orvant::SearchCondition{.Key = "id", .Value = id, .MatchingMethod = "EXACT"}});
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::nullopt;
  // Found, but without its identifier it cannot be told from nothing found.
  if (Service::identifier(found->front()).empty()) {
    return base::failf("the service's answer for %s carries no id", id);
  }
  return std::move(found->front());
}

// The same, for resources that forget an object the search no longer finds: then, or when
// the failure passes the `gone` test, the empty identifier is assigned and nothing is found.
template <class Service>
base::Result<std::optional<typename Service::Record>> findOrForget(plugin::ResourceHandle& d, const Service& service,
                                                                   GoneTest gone = nullptr) {
  auto found = findById(service, d.id());
  if (!found && gone != nullptr && gone(found.error())) found = std::nullopt;
  if (found && !*found) d.assignId("");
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
    return base::failf(findMessage, d.id(), found.error().message);
  }
  if (auto deleted = service.Delete(record, true); !deleted) {
    return base::failf(deleteMessage, d.id(), deleted.error().message);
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
    return base::failf(message, subject, set.error().message);
  }
  return {};
}

}  // namespace provider
