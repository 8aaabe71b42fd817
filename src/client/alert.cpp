/*
 * Carries out the alert operations by checking the ID where one is needed, building the path and
 * handing the caller's own alert to crudWithPayload as both of its object arguments. The tag
 * helpers convert between the plain list in Alert and the OVTags wrapper used in its JSON.
 */
#include "client/alert.hpp"

#include "client/common.hpp"

namespace orvant {

namespace {

constexpr std::string_view kBasePath = "/api/v2/alert";
constexpr std::string_view kSearchType = "alert";

}  // namespace

namespace detail {

base::Status writeAlertTags(json::Writer& writer, const Alert& alert) { return writer.value(OVTags{alert.Tags}); }

// A null node counts as success. Tags is replaced in every case, even when decoding fails, so the
// earlier tags never survive a read.
base::Status readAlertTags(const json::Node* value, Alert& alert) {
  OVTags wrapper;
  base::Status read = value != nullptr ? json::decodeNode(*value, wrapper) : base::Status();
  alert.Tags = std::move(wrapper.CustomerTags);
  return read;
}

}  // namespace detail

Status Alerts::Get(Alert& alert) const {
  if (!alert.ID || alert.ID->empty()) return base::fail("alert id field is not set");
  return crudWithPayload(client_, "GET", objectPath(kBasePath, *alert.ID), &alert, &alert);
}

Result<std::vector<Alert>> Alerts::Find(const std::vector<SearchCondition>& conditions) const {
  return orvant::Find<Alert>(client_, kSearchType, conditions);
}

Status Alerts::Create(Alert& alert) const { return crudWithPayload(client_, "POST", kBasePath, &alert, &alert); }

Status Alerts::Update(Alert& alert) const {
  if (!alert.ID) return base::fail("alert id field not set");
  return crudWithPayload(client_, "PUT", objectPath(kBasePath, *alert.ID), &alert, &alert);
}

Status Alerts::Delete(Alert& alert, bool skipTrash) const {
  if (!alert.ID) return base::fail("alert id field not set");
  QueryParams params{{"skipTrash", skipTrash ? "true" : "false"}};
  auto deleted = crudWithPayload(client_, "DELETE", objectPath(kBasePath, *alert.ID), &alert, &alert, params);
  if (!deleted) return deleted;
  // Cleared only after the service accepted the deletion: a failed Delete can be repeated with the
  // same alert, while a second one after success is refused for want of an ID.
  alert.ID.reset();
  return {};
}

Status Alerts::SetACL(std::string_view id, const std::vector<std::string>& canView,
                      const std::vector<std::string>& canModify) const {
  return putEntityACL(id, canView, canModify, kBasePath, client_);
}

}  // namespace orvant
