#include "query/export.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/files.hpp"
#include "devhost/json_file.hpp"
#include "host/plugin_client.hpp"
#include "provider/resource_cloud_integration.hpp"
#include "provider/types.hpp"
#include "query/commands.hpp"
#include "query/export_config.hpp"
#include "query/export_members.hpp"

namespace query {

namespace {

using nlohmann::json;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr std::string_view kPluginName = "plinthar-provider-orvant";
constexpr auto kShutdownTimeout = std::chrono::seconds(30);
// A plug-in serves a bounded number of calls at once (16); the imports, one request each,
// are spread over enough of them that a page's imports are answered in about the time the
// next page takes, so that the search, not the imports, sets the pace.
constexpr std::size_t kPlugins = 8;

// One kind of object the service lists by its paged search, made from the provider's row.
struct Listing {
  std::string_view what;  // in progress lines: "alerts"
  std::string_view searchType;
  std::string_view idMember;
  std::string_view type;         // the resource type; empty when `kinds` decides
  std::string_view alternative;  // the resource type written instead when asked; empty: none
  std::span<const provider::CloudIntegrationKind* const> kinds;  // by the object's "service"
  // Adds to the set the members of a listed object that the client's record does not know.
  void (*unknown)(const json& item, std::set<std::string>& unread);
};

// Every row of the provider's list of object types, in its order.
const std::vector<Listing>& listings() {
  static const std::vector<Listing> rows = [] {
    std::vector<Listing> made;
    provider::forEachObjectType([&](const auto& row) {
      using Record = typename std::remove_cvref_t<decltype(row)>::Record;
      made.push_back(
          {.what = row.plural,
           .searchType = row.service.searchType,
           .idMember = row.idMember,
           .type = row.resource != nullptr ? row.name : std::string_view(),
           .alternative = row.alternative.name,
           .kinds = row.kinds != nullptr ? row.kinds() : std::span<const provider::CloudIntegrationKind* const>(),
           .unknown = &unknownMembers<Record>});
    });
    return made;
  }();
  return rows;
}

// The resource type that the listing of a search type writes; empty when none lists it.
std::string_view typeListedBy(std::string_view searchType) {
  auto row = std::ranges::find(listings(), searchType, &Listing::searchType);
  return row != listings().end() ? row->type : std::string_view();
}

// The service's own group of every user: the configuration reads it, it does not manage it.
constexpr std::string_view kDefaultGroupName = "Everyone";
constexpr std::string_view kDefaultGroupSource = "orvant_default_user_group";
constexpr std::string_view kDefaultGroupObject = "everyone";
const std::string kDefaultGroupReference = "${data." + std::string(kDefaultGroupSource) + "." +
                                           std::string(kDefaultGroupObject) + ".group_id}";

std::string kindType(const Listing& listing, std::string_view service) {
  for (const auto* kind : listing.kinds) {
    if (kind->service == service) return std::string(kind->type);
  }
  return "";
}

// "4,310"
std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  return digits;
}

std::string counted(std::size_t number, std::string_view one, std::string_view many) {
  return grouped(number) + " " + std::string(number == 1 ? one : many);
}

std::string textMember(const json& object, std::string_view key) {
  auto found = object.is_object() ? object.find(key) : object.end();
  return object.is_object() && found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The first error among a result's diagnostics, if any.
std::optional<std::string> failureOf(const json& result) {
  auto diagnostics = result.find("diagnostics");
  if (diagnostics == result.end() || !diagnostics->is_array()) return std::nullopt;
  for (const auto& diagnostic : *diagnostics) {
    if (textMember(diagnostic, "severity") != "error") continue;
    std::string detail = textMember(diagnostic, "detail");
    return textMember(diagnostic, "summary") + (detail.empty() ? "" : ": " + detail);
  }
  return std::nullopt;
}

// The service's name of an object: an alert target's title, a user's e-mail address.
std::string labelOf(const json& item, const Listing& listing) {
  for (std::string_view member : {"name", "title"}) {
    if (auto text = textMember(item, member); !text.empty()) return text;
  }
  return textMember(item, listing.idMember);
}

std::string pluginPath(const ExportOptions& options) {
  if (!options.plugin.empty()) return options.plugin;
  if (const char* fromEnvironment = std::getenv("PLINTHAR_PLUGIN"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::error_code ignored;
  auto here = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
  auto beside = here / kPluginName;
  if (std::filesystem::exists(beside, ignored)) return beside.string();
  return (here / ORVANT_PROVIDER_FROM_HERE).lexically_normal().string();
}

// Runs jobs one after another, in the order given, on a thread of its own; the destructor
// runs those still queued and waits for them.
class Serial {
 public:
  Serial() : thread_([this] { work(); }) {}
  ~Serial() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::thread thread_;  // last: it uses the members above
};

// What the service records about every object by itself, which no configuration sets and
// no update through the plug-in takes away.
const std::set<std::string, std::less<>> kBookkeeping{
    "createdEpochMillis", "creatorId", "updatedEpochMillis", "updaterId", "inTrash", "deleted", "orphan",
    "modifyAclAccess",
};

// "customerTags" gives "customer_tags": the attribute a read would store a member under.
std::string attributeName(std::string_view member) {
  std::string name;
  for (char c : member) {
    if (c >= 'A' && c <= 'Z') {
      name += '_';
      c = static_cast<char>(c - 'A' + 'a');
    }
    name += c;
  }
  return name;
}

using Clock = std::chrono::steady_clock;

// The result of a call whose answer is awaited until `deadline`; then the plug-in is
// stopped, which also ends the calls it still owes, and the call fails. `what` follows the
// method in the message.
base::Result<json> resultIn(host::PluginClient& plugin, std::future<json>& answer, std::string_view method,
                            const std::string& what, Clock::time_point deadline, std::chrono::milliseconds timeout) {
  if (answer.wait_until(deadline) != std::future_status::ready) {
    plugin.kill();
    return base::failf("the plug-in did not answer %s%s within %s; it was stopped", method, what,
                       host::durationText(timeout));
  }
  return host::resultOf(method, answer.get());
}

// An object the search found, and the plug-in's import of it under way.
struct Found {
  const Listing* listing = nullptr;  // one of listings()
  std::string id;
  std::string label;                     // the service's name of it
  std::string type;                      // empty: no resource type covers it
  std::set<std::string> unread{};        // its members that no resource reads
  host::PluginClient* plugin = nullptr;  // the one importing it
  Clock::time_point deadline{};          // when its import is given up
  std::future<json> imported{};
};

// An object to be written.
struct Adopted {
  std::string type;
  std::string label;
  std::string id;
  json state;
};

struct Skipped {
  std::string searchType;
  std::string id;
  std::string label;
  std::string reason;
};

class Export {
 public:
  Export(const ExportOptions& options, std::chrono::milliseconds callTimeout, const orvant::Client& client,
         const Console& console)
      : options_(options),
        callTimeout_(callTimeout),
        client_(client),
        console_(console),
        showProgress_(options.progress || ::isatty(::fileno(console.err)) == 1) {}

  int run() {
    std::optional<std::regex> name;
    if (!options_.nameRegex.empty()) {
      try {
        name.emplace(options_.nameRegex);
      } catch (const std::regex_error& error) {
        return fail(base::format("-name \"%s\" is not a regular expression: %s", options_.nameRegex, error.what()));
      }
    }
    // The searches run here, one page after another; the plug-ins start, and each page's
    // imports are sent, on a thread of their own, in order, so that neither holds up the
    // next page.
    {
      Serial dispatch;
      dispatch.submit([this] {
        if (auto started = startPlugins(); !started) refuse(started.error());
      });
      if (auto searched = search(dispatch); !searched) refuse(searched.error());
    }
    if (failure_) return finish(fail(failure_->message));
    auto adopted = collect(found_, name);
    if (!adopted) return finish(fail(adopted.error().message));
    // The plug-ins end while the files are written.
    auto ended = std::async(std::launch::async, [this] { return finish(kDone); });
    int written = write(*adopted);
    int status = ended.get();
    return written != kDone ? written : status;
  }

 private:
  // The first failure, of the search or of the plug-ins, is the one told.
  void refuse(const base::Error& error) {
    std::lock_guard lock(failureMutex_);
    if (!failure_) failure_ = error;
    failed_ = true;
  }

  int fail(const std::string& message) const {
    std::fprintf(console_.err, "orvant-query: export: %s\n", message.c_str());
    return kRefused;
  }

  // Ends the plug-ins side by side.
  int finish(int status) {
    std::vector<std::future<int>> ending;
    for (auto& plugin : plugins_) {
      ending.push_back(std::async(std::launch::async, [&plugin] { return plugin->shutdown(kShutdownTimeout); }));
    }
    for (auto& end : ending) {
      int exit = end.get();
      if (exit != 0 && status == kDone) status = fail(base::format("the plug-in ended with exit status %d", exit));
    }
    plugins_.clear();
    return status;
  }

  bool wanted(std::string_view type) const {
    if (options_.types.empty()) return true;
    return std::ranges::find(options_.types, type) != options_.types.end();
  }

  bool searched(const Listing& listing) const {
    if (!listing.kinds.empty()) {
      return std::ranges::any_of(listing.kinds, [&](const auto* kind) { return wanted(kind->type); });
    }
    return wanted(listing.type) || (!listing.alternative.empty() && wanted(listing.alternative));
  }

  // -dashboards json (the one alternative form), or -type naming only the alternative.
  bool asAlternative(const Listing& listing) const {
    if (listing.alternative.empty()) return false;
    return options_.dashboardsJson || (!options_.types.empty() && wanted(listing.alternative) && !wanted(listing.type));
  }

  std::string resourceType(const Listing& listing, const json& item) const {
    if (!listing.kinds.empty()) return kindType(listing, textMember(item, "service"));
    return std::string(asAlternative(listing) ? listing.alternative : listing.type);
  }

  static base::Result<json> call(host::PluginClient& plugin, std::string_view method, const json& params,
                                 std::chrono::milliseconds timeout) {
    auto answer = plugin.send(method, params);
    auto result = resultIn(plugin, answer, method, "", Clock::now() + timeout, timeout);
    if (!result) return std::unexpected(result.error());
    if (auto failure = failureOf(*result)) return base::failf("%s: %s", method, *failure);
    return result;
  }

  // Started and configured side by side.
  base::Status startPlugins() {
    std::string binary = pluginPath(options_);
    plugins_.resize(kPlugins);
    std::vector<std::future<base::Status>> starting;
    for (auto& plugin : plugins_)
      starting.push_back(std::async(std::launch::async,
                                    [this, &binary, &plugin] { return startPlugin(binary, plugin, callTimeout_); }));
    std::optional<base::Error> failed;
    for (auto& start : starting) {
      if (auto started = start.get(); !started && !failed) failed = started.error();
    }
    // Those that did start are ended by finish().
    std::erase(plugins_, nullptr);
    if (failed) return std::unexpected(*failed);
    auto schema = call(*plugins_.front(), "GetSchema", json::object(), callTimeout_);
    if (!schema) return std::unexpected(schema.error());
    schema_ = std::move(*schema);
    return {};
  }

  static base::Status startPlugin(const std::string& binary, std::unique_ptr<host::PluginClient>& plugin,
                                  std::chrono::milliseconds timeout) {
    auto started = host::PluginClient::start(binary, {});
    if (!started) return std::unexpected(started.error());
    plugin = std::move(*started);
    // The provider takes the address and the token from the environment, as this program does.
    for (const char* method : {"ValidateProviderConfig", "ConfigureProvider"}) {
      if (auto done = call(*plugin, method, {{"config", json::object()}}, timeout); !done) {
        return std::unexpected(done.error());
      }
    }
    return {};
  }

  // Every page of every listing, handed to `dispatch` as soon as it is read, with the
  // client's own bounds on a search that would not end; stops early once the plug-ins or a
  // page failed.
  base::Status search(Serial& dispatch) {
    for (const auto& listing : listings()) {
      if (!searched(listing) || failed_) continue;
      orvant::SearchParams params;
      auto hand = [&](orvant::SearchResponse& page) -> base::Status {
        // The failure already told is the one that counts.
        if (failed_) return base::fail("stopped");
        dispatch.submit([this, &listing, items = std::move(page.Response.Items.text)] {
          if (failed_) return;
          if (auto sent = importPage(listing, items); !sent) refuse(sent.error());
        });
        return {};
      };
      auto listed = orvant::forEachPage(client_.NewSearch(std::string(listing.searchType), params), hand);
      if (!listed) return base::failf("listing the %s: %s", listing.what, listed.error().message);
    }
    return {};
  }

  // Each object of a page, its import sent to the plug-ins at once, so that the imports run
  // while the next pages are fetched.
  base::Status importPage(const Listing& listing, const std::string& text) {
    auto items = devhost::parseJsonText(text, std::string(listing.what));
    if (!items) return base::failf("listing the %s: %s", listing.what, items.error().message);
    for (const auto& item : items->is_array() ? *items : json::array()) {
      Found object{.listing = &listing,
                   .id = textMember(item, listing.idMember),
                   .label = labelOf(item, listing),
                   .type = resourceType(listing, item)};
      // A service that names an object twice has one object: two import blocks for one
      // identifier would be refused by the next plan.
      if (!object.id.empty() && !listed_[&listing].insert(object.id).second) continue;
      if (object.type.empty()) {
        // Only a search of every kind reports the kinds no resource covers.
        if (!options_.types.empty()) continue;
        object.label += " (service " + textMember(item, "service") + ")";
      } else if (!listing.kinds.empty() && !wanted(object.type)) {
        continue;
      } else {
        listing.unknown(item, object.unread);
        std::erase_if(object.unread, [](const std::string& member) { return kBookkeeping.contains(member); });
        object.plugin = plugins_[found_.size() % plugins_.size()].get();
        object.deadline = Clock::now() + callTimeout_;
        object.imported = object.plugin->send("ImportResourceState", {{"type", object.type}, {"id", object.id}});
      }
      found_.push_back(std::move(object));
    }
    return {};
  }

  void progress(const Listing& listing, std::size_t done, std::size_t total) const {
    if (showProgress_)
      std::fprintf(console_.err, "%s: %s of %s\n", std::string(listing.what).c_str(), grouped(done).c_str(),
                   grouped(total).c_str());
  }

  bool passes(const Adopted& object, const std::optional<std::regex>& name) const {
    if (name && !std::regex_search(object.label, *name)) return false;
    if (options_.tag.empty()) return true;
    auto tags = object.state.find("tags");
    return tags != object.state.end() && tags->is_array() &&
           std::ranges::find(*tags, json(options_.tag)) != tags->end();
  }

  // The plug-in's state of each object, in the order found; an object it cannot import is
  // skipped with its reason.
  base::Result<std::vector<Adopted>> collect(std::vector<Found>& found, const std::optional<std::regex>& name) {
    std::vector<Adopted> adopted;
    std::map<const Listing*, std::size_t> totals;
    for (const auto& object : found) ++totals[object.listing];
    std::map<const Listing*, std::size_t> done;
    for (auto& object : found) {
      std::size_t count = ++done[object.listing];
      std::size_t total = totals[object.listing];
      if (count == total || count % 100 == 0) progress(*object.listing, count, total);
      Skipped skipped{std::string(object.listing->searchType), object.id, object.label, ""};
      if (object.type.empty()) {
        skipped.reason = "no resource type covers this kind of integration";
        skipped_.push_back(std::move(skipped));
        continue;
      }
      auto result = resultIn(*object.plugin, object.imported, "ImportResourceState",
                             " of " + object.type + " " + object.id, object.deadline, callTimeout_);
      if (!result) return std::unexpected(result.error());
      if (auto failure = failureOf(*result)) {
        skipped.reason = "the plug-in could not import it: " + *failure;
        skipped_.push_back(std::move(skipped));
        continue;
      }
      Adopted read{.type = object.type, .label = object.label, .id = object.id, .state = (*result)["state"]};
      if (!read.state.is_object())
        return base::failf("the plug-in returned no state for %s %s", object.type, object.id);
      if (!passes(read, name)) continue;
      // A member the client's record has no field for may still be read by a call of its
      // own (a role's assignees): the state then holds it under its attribute name.
      std::erase_if(object.unread, [&](const std::string& member) {
        return member.find('.') == std::string::npos && read.state.contains(attributeName(member));
      });
      if (!object.unread.empty()) {
        // Not adopted: an update through the plug-in would not send them back.
        skipped.reason = "the resource does not read its member" + std::string(object.unread.size() == 1 ? " " : "s ");
        for (const auto& member : object.unread)
          skipped.reason += (&member == &*object.unread.begin() ? "" : ", ") + member;
        skipped_.push_back(std::move(skipped));
        continue;
      }
      if (read.type == typeListedBy(orvant::kUserGroupService.searchType) && read.label == kDefaultGroupName) {
        defaultGroupId_ = read.id;
        skipped_.push_back({skipped.searchType, read.id, read.label,
                            "the service's own group of every user, which a configuration reads through the "
                            "orvant_default_user_group data source instead of managing it"});
        continue;
      }
      adopted.push_back(std::move(read));
    }
    return adopted;
  }

  int write(std::vector<Adopted>& adopted) {
    std::ranges::sort(adopted, [](const Adopted& a, const Adopted& b) {
      return std::tie(a.type, a.label, a.id) < std::tie(b.type, b.label, b.id);
    });
    Namer names;
    Exported exported;
    std::vector<ObjectAddress> addresses;
    for (const auto& object : adopted) {
      addresses.push_back({object.type, names.take(object.type, object.label)});
      exported[object.type][object.id] = "${" + addresses.back().text() + ".id}";
    }
    if (!defaultGroupId_.empty()) {
      exported[std::string(typeListedBy(orvant::kUserGroupService.searchType))][defaultGroupId_] =
          kDefaultGroupReference;
    }

    json resources = json::object();
    nlohmann::ordered_json imports = nlohmann::ordered_json::array();
    std::vector<Variable> variables;
    std::set<std::string> types;
    for (std::size_t i = 0; i < adopted.size(); ++i) {
      const auto& block = schema_["resources"][adopted[i].type];
      json body = configurableBody(block, adopted[i].state, addresses[i], variables);
      referToExported(body, exported);
      resources[addresses[i].type][addresses[i].name] = std::move(body);
      std::string id = textMember(adopted[i].state, "id");
      nlohmann::ordered_json importBlock;
      importBlock["to"] = addresses[i].text();
      importBlock["id"] = id.empty() ? adopted[i].id : id;
      imports.push_back(std::move(importBlock));
      types.insert(adopted[i].type);
    }
    std::sort(imports.begin(), imports.end(), [](const auto& a, const auto& b) {
      return a["to"].template get<std::string>() < b["to"].template get<std::string>();
    });

    nlohmann::ordered_json configuration;
    configuration["provider"] = {{"orvant", nlohmann::ordered_json::object()}};
    if (resources.dump().find(kDefaultGroupReference) != std::string::npos) {
      configuration["data"] = {{kDefaultGroupSource, {{kDefaultGroupObject, nlohmann::ordered_json::object()}}}};
    }
    configuration["resource"] = nlohmann::ordered_json::parse(resources.dump());
    configuration["import"] = std::move(imports);

    std::string variableLines;
    for (const auto& variable : variables) {
      variableLines += "PLINTHAR_VAR_" + variable.name + "\t" + variable.attribute + " of " + variable.owner + "\n";
    }
    std::ranges::sort(skipped_, [](const Skipped& a, const Skipped& b) {
      return std::tie(a.searchType, a.label, a.id) < std::tie(b.searchType, b.label, b.id);
    });
    std::string skippedLines;
    for (const auto& skipped : skipped_) {
      skippedLines += skipped.searchType + " " + skipped.id + " " +
                      json(skipped.label).dump(-1, ' ', false, json::error_handler_t::replace) + ": " + skipped.reason +
                      "\n";
    }

    std::error_code made;
    std::filesystem::create_directories(options_.dir, made);
    if (made) return fail(base::format("cannot make the folder %s: %s", options_.dir, made.message()));
    std::filesystem::path dir(options_.dir);
    const std::array<std::pair<const char*, std::string>, 3> files{{
        {"main.json", configuration.dump(2, ' ', false, json::error_handler_t::replace) + "\n"},
        {"variables.txt", std::move(variableLines)},
        {"skipped.txt", std::move(skippedLines)},
    }};
    for (const auto& [file, text] : files) {
      if (auto written = common::replaceFile(dir / file, text, 0600); !written) {
        return fail(written.error().message);
      }
    }
    std::string summary = "exported " + counted(adopted.size(), "object", "objects") + " of " +
                          counted(types.size(), "type", "types");
    if (!skipped_.empty()) summary += "; " + grouped(skipped_.size()) + " skipped, see skipped.txt";
    std::fprintf(console_.out, "%s\n", summary.c_str());
    return std::fflush(console_.out) == 0 ? kDone : kRefused;
  }

  const ExportOptions& options_;
  std::chrono::milliseconds callTimeout_;
  const orvant::Client& client_;
  const Console& console_;
  bool showProgress_;
  std::vector<std::unique_ptr<host::PluginClient>> plugins_;
  json schema_;
  std::vector<Found> found_;  // filled by the dispatch thread, read once it has ended
  // The identifiers found so far, by listing; the dispatch thread's.
  std::map<const Listing*, std::set<std::string>> listed_;
  std::atomic<bool> failed_ = false;
  std::mutex failureMutex_;
  std::optional<base::Error> failure_;
  std::vector<Skipped> skipped_;
  std::string defaultGroupId_;
};

}  // namespace

std::vector<std::string> exportableTypes() {
  std::vector<std::string> types;
  for (const auto& listing : listings()) {
    if (!listing.type.empty()) types.emplace_back(listing.type);
    if (!listing.alternative.empty()) types.emplace_back(listing.alternative);
    for (const auto* kind : listing.kinds) types.emplace_back(kind->type);
  }
  return types;
}

int runExport(const ExportOptions& options, std::chrono::milliseconds callTimeout, const orvant::Client& client,
              const Console& console) {
  return Export(options, callTimeout, client, console).run();
}

}  // namespace query
