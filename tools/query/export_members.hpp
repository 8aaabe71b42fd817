#pragma once

// The members of a service's object that its client record does not know. The plug-in reads
// an object into that record, so such a member reaches no resource's state: a configuration
// cannot express it, and an update through the plug-in would not send it back.
//
//   std::set<std::string> unread;
//   unknownMembers<orvant::Dashboard>(item, unread);   // {"sections.rows.height"}

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace query {

namespace members {

// Types with no members of their own (texts, numbers, own forms): nothing to find.
template <class T>
struct Walk {
  static void in(const nlohmann::json&, const std::string&, std::set<std::string>&) {}
};

template <class T>
void walk(const nlohmann::json& value, const std::string& path, std::set<std::string>& unread) {
  Walk<std::remove_cvref_t<T>>::in(value, path, unread);
}

template <class T>
struct Walk<std::optional<T>> {
  static void in(const nlohmann::json& value, const std::string& path, std::set<std::string>& unread) {
    walk<T>(value, path, unread);
  }
};

template <class T>
struct Walk<std::vector<T>> {
  static void in(const nlohmann::json& value, const std::string& path, std::set<std::string>& unread) {
    if (!value.is_array()) return;
    for (const auto& element : value) walk<T>(element, path, unread);
  }
};

// A map's keys are data, not members: only its values are looked into.
template <class T>
struct Walk<std::map<std::string, T>> {
  static void in(const nlohmann::json& value, const std::string& path, std::set<std::string>& unread) {
    if (!value.is_object()) return;
    for (const auto& [key, element] : value.items()) walk<T>(element, path, unread);
  }
};

template <json::Record T>
requires(!json::OwnForm<T>) struct Walk<T> {
  using Codec = json::Codec<T>;

  static void in(const nlohmann::json& value, const std::string& path, std::set<std::string>& unread) {
    if (!value.is_object()) return;
    for (const auto& [key, member] : value.items()) {
      // A null says nothing the record would lose.
      if (member.is_null()) continue;
      // Matched as reading the record matches them, case aside.
      std::size_t index = json::detail::fieldFor(Codec::keys, key, Codec::count);
      if (index == Codec::count) {
        unread.insert(path + key);
        continue;
      }
      std::size_t at = 0;
      std::apply([&](const auto&... entry) { (into(entry, at++ == index, member, path + key + ".", unread), ...); },
                 Codec::table);
    }
  }

 private:
  // A field's member is looked into by the field's own type; one whose form is computed
  // from the whole record is taken as read.
  template <class F>
  static void into(const F& entry, bool chosen, const nlohmann::json& member, const std::string& path,
                   std::set<std::string>& unread) {
    if constexpr (requires { entry.member; }) {
      if (chosen) walk<decltype(std::declval<T&>().*(entry.member))>(member, path, unread);
    }
  }
};

}  // namespace members

template <class T>
void unknownMembers(const nlohmann::json& object, std::set<std::string>& unread) {
  members::walk<T>(object, "", unread);
}

}  // namespace query
