/*
 * Exercises the sandbox's object store, first in memory and then backed by a data file. The tests
 * drive a Store through create, replace, remove, setAcl, get and search, passing the kind's
 * TypeSpec with each call, and compare the Json that comes back. Refusals are read from the
 * answer's error, whose status follows HTTP: 400 for a bad body, 404 for an unknown id, 409 for a
 * taken name and 500 for a failed write. The StoreFile tests call persistIn before any change,
 * since loading has to come before the first write.
 */
#include "sandbox/store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <regex>

#include "temp_folder.hpp"

namespace sandbox {
namespace {

using sandbox_test::TempFolder;

// Searches the table in order and returns a reference into it, so the table behind objectTypes()
// has to outlive the call. A misspelt name throws, which fails the calling test at once instead of
// letting it run against the wrong kind.
const TypeSpec& typeOf(std::string_view searchType) {
  for (const TypeSpec& type : objectTypes()) {
    if (type.searchType == searchType) return type;
  }
  throw std::logic_error("no such kind");
}

const TypeSpec& alerts() { return typeOf("alert"); }
const TypeSpec& derivedMetrics() { return typeOf("derivedmetric"); }

// The name is pasted into the JSON text unescaped, so it must hold no quotes or backslashes. The
// tag "team", the five minutes, the null status and the empty acl are all relied on by tests
// below.
Json alertBody(std::string_view name) {
  return Json::parse(R"({"tags":{"customerTags":["team"]},"name":")" + std::string(name) +
                     R"(","condition":"ts(x) > 1","minutes":5,"status":null,"acl":{}})");
}

// Follows the object's own iteration order, which is what lets a test check member order as well
// as membership.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string> namesOf(const Json& page) {
  std::vector<std::string> names;
  for (const Json& item : page["items"]) names.push_back(item["name"]);
  return names;
}

// The limit of 100 is above the number of objects a test here creates, so a single page holds them
// all.
SearchQuery everything() { return SearchQuery{{}, 100, 0}; }

TEST(Store, CreateAddsTheIdAndTheServiceMembersAfterTheClientsInOrder) {
  Store store(objectTypes());
  Json body = alertBody("cpu");
  // Both this id and the creation time below belong to the service. The client's values must be
  // overwritten, not kept and not refused.
  body["id"] = "chosen-by-client";
  body["createdEpochMillis"] = 1;
  auto created = store.create(alerts(), body);
  ASSERT_TRUE(created) << created.error().message;

  std::string id = (*created)["id"];
  EXPECT_NE(id, "chosen-by-client");
  // The pattern is that of a random (version 4) UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // The body has its null status between minutes and acl, yet status is expected among the
  // service's members, so a client's value neither sets it nor fixes its place.
  EXPECT_EQ(keysOf(*created),
            (std::vector<std::string>{"id", "tags", "name", "condition", "minutes", "acl", "createdEpochMillis",
                                      "updatedEpochMillis", "creatorId", "updaterId", "status", "deleted", "inTrash"}));
  EXPECT_GT((*created)["createdEpochMillis"].get<std::int64_t>(), 1);
  EXPECT_EQ((*created)["status"], Json::array({"CHECKING"}));
  EXPECT_EQ((*created)["inTrash"], false);
  // What create answers must equal what a later get returns, so callers can use the answer without
  // reading again.
  EXPECT_EQ(store.get(alerts(), id).value(), *created);
}

TEST(Store, ReplaceSwapsTheClientMembersAndKeepsTheServicesCreationStamps) {
  Store store(objectTypes());
  Json created = store.create(derivedMetrics(), Json{{"name", "m"}, {"query", "q"}, {"minutes", 5}}).value();
  std::string id = created["id"];

  // Leaves out query and tries to set two creation stamps. The first must vanish from the object,
  // while the stamps must keep the values given at creation.
  Json replacement{{"name", "m2"}, {"minutes", 10}, {"createUserId", "someone"}, {"createdEpochMillis", 7}};
  Json replaced = store.replace(derivedMetrics(), id, replacement).value();
  EXPECT_EQ(replaced["name"], "m2");
  EXPECT_FALSE(replaced.contains("query")) << "a member left out of the replacement is gone";
  EXPECT_EQ(replaced["createUserId"], created["createUserId"]);
  EXPECT_EQ(replaced["createdEpochMillis"], created["createdEpochMillis"]);
  // Not strictly greater, because both calls can fall within the same millisecond.
  EXPECT_GE(replaced["updatedEpochMillis"].get<std::int64_t>(), created["updatedEpochMillis"].get<std::int64_t>());
  EXPECT_EQ(store.get(derivedMetrics(), id).value(), replaced);

  // Replacing never creates: an unknown id is refused even though the body is valid.
  auto missing = store.replace(derivedMetrics(), "no-such-id", replacement);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
}

TEST(Store, ObjectsGoToTheTrashFirstAndAreRemovedTheSecondTime) {
  int kinds = 0;
  // Each kind with a trash runs the same life cycle against a store of its own, so objects of one
  // kind cannot influence the next round.
  for (const TypeSpec& kind : objectTypes()) {
    if (!kind.hasTrash) continue;
    const TypeSpec* type = &kind;
    ++kinds;
    SCOPED_TRACE(type->searchType);
    Store store(objectTypes());
    // A kind named by the client is named here by the object's name.
    auto named = [&](const std::string& name) {
      Json body{{"name", name}};
      if (!type->idMember.empty()) body[type->idMember] = name;
      return body;
    };
    std::string kept = store.create(*type, named("kept")).value()["id"];
    std::string trashed = store.create(*type, named("trashed")).value()["id"];
    std::string skipped = store.create(*type, named("skipped")).value()["id"];
    EXPECT_EQ(store.get(*type, kept).value()["inTrash"], false);

    // The last argument chooses whether to skip the trash. With false, a live object is only
    // marked, and get still finds it by id.
    Json answer = store.remove(*type, trashed, false).value();
    EXPECT_EQ(answer["deleted"], true);
    EXPECT_EQ(answer["inTrash"], true);
    Json inTrash = store.get(*type, trashed).value();
    EXPECT_EQ(inTrash["deleted"], true);
    EXPECT_EQ(inTrash["inTrash"], true);
    // A change reaches it where it is, and leaves it there.
    Json renamed = named("trashed");
    renamed["description"] = "changed in the trash";
    EXPECT_EQ(store.replace(*type, trashed, renamed).value()["inTrash"], true);
    // What names it stays taken while it is in the trash.
    if (!type->idMember.empty()) {
      EXPECT_EQ(store.create(*type, named("trashed")).error().status, 409);
    }
    // With true the object is gone at once, without a stay in the trash, so the id is unknown
    // straight away.
    EXPECT_TRUE(store.remove(*type, skipped, true));
    EXPECT_EQ(store.get(*type, skipped).error().status, 404);

    // Of the three objects, one is live, one is in the trash and one is gone; each shelf must list
    // only its own.
    EXPECT_EQ(namesOf(store.search(*type, everything(), Shelf::Live).value()), std::vector<std::string>{"kept"});
    EXPECT_EQ(namesOf(store.search(*type, everything(), Shelf::Trash).value()), std::vector<std::string>{"trashed"});

    // The same call that moved the object to the trash now removes it for good, because it is
    // already there. A third call finds nothing and answers 404.
    EXPECT_TRUE(store.remove(*type, trashed, false));
    EXPECT_EQ(store.get(*type, trashed).error().status, 404);
    EXPECT_EQ(store.search(*type, everything(), Shelf::Trash).value()["totalItems"], 0);
    EXPECT_EQ(store.remove(*type, trashed, false).error().status, 404);
    EXPECT_TRUE(store.get(*type, kept));
    if (!type->idMember.empty()) {
      EXPECT_TRUE(store.create(*type, named("trashed"))) << "its name is free again";
    }
  }
  // Guards the loop itself: if no kind had a trash, every round would be skipped and the test
  // would pass without checking anything. Giving another kind a trash means raising this number.
  EXPECT_EQ(kinds, 4) << "alerts, derived metrics, cloud integrations and dashboards keep a trash";
}

TEST(Store, SearchPagesInCreationOrder) {
  Store store(objectTypes());
  for (std::string name : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(store.create(alerts(), alertBody(name)));

  struct Page {
    std::int64_t offset;
    std::vector<std::string> names;
    bool moreItems;
  };
  // With five objects and a limit of 2, offset 2 ends at 4 and leaves one more, while offset 4
  // reaches the end. Offset 6 lies past the end and gives an empty page, not an error, and the
  // total stays 5.
  for (const Page& page :
       {Page{0, {"a", "b"}, true}, Page{2, {"c", "d"}, true}, Page{4, {"e"}, false}, Page{6, {}, false}}) {
    Json answer = store.search(alerts(), SearchQuery{{}, 2, page.offset}, Shelf::Live).value();
    EXPECT_EQ(namesOf(answer), page.names) << "offset " << page.offset;
    EXPECT_EQ(answer["moreItems"], page.moreItems) << "offset " << page.offset;
    EXPECT_EQ(answer["totalItems"], 5);
    EXPECT_EQ(answer["offset"], page.offset);
    EXPECT_EQ(answer["limit"], 2);
  }
}

TEST(Store, ExactConditionsMatchTopLevelMembers) {
  Store store(objectTypes());
  Json first = alertBody("cpu");
  // A member that is an object is not searched by its values, so "pager" must find nothing below.
  // A list such as severityList matches when one of its elements is equal.
  first["targets"] = Json{{"severe", "pager"}};
  first["severityList"] = Json::array({"SEVERE", "WARN"});
  Json second = alertBody("disk");
  second["tags"] = Json{{"customerTags", Json::array({"storage"})}};
  second["minutes"] = 10;
  std::string firstId = store.create(alerts(), first).value()["id"];
  ASSERT_TRUE(store.create(alerts(), second));

  struct Case {
    std::vector<Condition> conditions;
    std::vector<std::string> found;
  };
  // Values must match whole and in the same case, so neither "cp" nor "CPU" finds "cpu". Tags are
  // compared with the entries of customerTags, and the number 10 matches the text "10". Several
  // conditions must all hold: "team" is on the first alert and "disk" names the second, so
  // together they find nothing.
  const Case cases[] = {
      {{{"name", "cpu"}}, {"cpu"}},
      {{{"name", "CPU"}}, {}},
      {{{"name", "cp"}}, {}},
      {{{"id", firstId}}, {"cpu"}},
      {{{"severityList", "WARN"}}, {"cpu"}},
      {{{"tags", "storage"}}, {"disk"}},
      {{{"tags", "team"}}, {"cpu"}},
      {{{"minutes", "10"}}, {"disk"}},
      {{{"targets", "pager"}}, {}},
      {{{"nowhere", "cpu"}}, {}},
      {{{"tags", "team"}, {"name", "disk"}}, {}},
      {{}, {"cpu", "disk"}},
  };
  for (const Case& c : cases) {
    Json page = store.search(alerts(), SearchQuery{c.conditions, 100, 0}, Shelf::Live).value();
    std::string described = c.conditions.empty() ? "no condition" : c.conditions[0].key + "=" + c.conditions[0].value;
    EXPECT_EQ(namesOf(page), c.found) << described;
  }
}

TEST(Store, RefusesWrappersOfTheWrongForm) {
  Store store(objectTypes());
  // Tags must be an object holding a list under customerTags, not a bare list or a single string,
  // and access lists may hold only strings. The last entry shows that the tags rule is not special
  // to alerts.
  const std::pair<const TypeSpec*, Json> refused[] = {
      {&alerts(), Json{{"name", "a"}, {"tags", Json::array({"plain", "list"})}}},
      {&alerts(), Json{{"name", "a"}, {"tags", Json{{"customerTags", "one"}}}}},
      {&alerts(), Json{{"name", "a"}, {"acl", Json{{"canView", Json::array({1})}}}}},
      {&derivedMetrics(), Json{{"name", "m"}, {"tags", Json::array({"plain"})}}},
  };
  for (const auto& [type, body] : refused) {
    auto created = store.create(*type, body);
    ASSERT_FALSE(created) << body.dump();
    EXPECT_EQ(created.error().status, 400);
  }
  // A null customerTags counts as absent, not as a wrong form.
  EXPECT_TRUE(store.create(derivedMetrics(), Json{{"name", "m"}, {"tags", Json{{"customerTags", nullptr}}}}));
  EXPECT_EQ(store.search(alerts(), everything(), Shelf::Live).value()["totalItems"], 0);
}

TEST(Store, SetAclWritesBothListsOrNothingAtAll) {
  Store store(objectTypes());
  std::string id = store.create(alerts(), alertBody("cpu")).value()["id"];

  // An entry holds the id, then the viewers, then the modifiers. The empty second list must be
  // written as an empty array, not left out.
  ASSERT_TRUE(store.setAcl(alerts(), {AclEntry{id, {"viewer"}, {}}}));
  EXPECT_EQ(store.get(alerts(), id).value()["acl"], (Json{{"canView", {"viewer"}}, {"canModify", Json::array()}}));

  // The good entry stands first on purpose of order: a store that wrote entry by entry would have
  // changed the viewers to "other" before it met the missing id.
  auto partly = store.setAcl(alerts(), {AclEntry{id, {"other"}, {"editor"}}, AclEntry{"missing", {}, {}}});
  ASSERT_FALSE(partly);
  EXPECT_EQ(partly.error().status, 404);
  EXPECT_EQ(store.get(alerts(), id).value()["acl"]["canView"], Json::array({"viewer"}));
}

// A kind named by one of its own members, the way dashboards are named by their "url".
constexpr std::array<ServiceMember, 0> noServiceMembers{};
// Has static storage, so the reference the test takes to its element stays valid throughout.
constexpr std::array namedTypes{
    TypeSpec{"/api/v2/dashboard", "dashboard", "url", noServiceMembers, {}, true, true},
};

TEST(Store, KindsNamedByAMemberTakeTheirIdFromIt) {
  Store store(namedTypes);
  const TypeSpec& dashboards = namedTypes[0];
  Json created = store.create(dashboards, Json{{"name", "Overview"}, {"url", "overview"}}).value();
  EXPECT_EQ(created["id"], "overview");
  EXPECT_EQ(store.get(dashboards, "overview").value()["name"], "Overview");

  // A second object with the same url is a conflict, while a body without a url is simply bad. A
  // replacement may repeat the url but not change it, since that would change the id.
  EXPECT_EQ(store.create(dashboards, Json{{"url", "overview"}}).error().status, 409);
  EXPECT_EQ(store.create(dashboards, Json{{"name", "no url"}}).error().status, 400);
  EXPECT_EQ(store.create(dashboards, Json{{"url", ""}}).error().status, 400);
  EXPECT_EQ(store.replace(dashboards, "overview", Json{{"url", "renamed"}}).error().status, 400);
  EXPECT_TRUE(store.replace(dashboards, "overview", Json{{"url", "overview"}, {"name", "New"}}));
}

// Gives each test a fresh folder. The folder must be declared before file, whose initializer uses
// it, because members are initialized in declaration order.
class StoreFile : public ::testing::Test {
 protected:
  TempFolder folder;
  std::filesystem::path file = folder / "objects.json";

  // The temporary stream closes at the end of the statement, so the text has reached the file
  // before a Store opens it. Earlier content is replaced.
  void writeFile(std::string_view text) { std::ofstream(file) << text; }
  // Reads through stream buffer iterators, which keep white space, so the comparison is exact.
  std::string fileText() {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(StoreFile, ObjectsSurviveARestartWithTrashAndOrder) {
  std::string trashedId;
  {
    // Lives only inside this block, so the first store is gone before the second one loads the
    // file.
    Store store(objectTypes());
    ASSERT_TRUE(store.persistIn(DataFile(file)));
    EXPECT_FALSE(std::filesystem::exists(file)) << "a missing file starts empty and is made on the first change";
    ASSERT_TRUE(store.create(alerts(), alertBody("first")));
    trashedId = store.create(alerts(), alertBody("second")).value()["id"];
    ASSERT_TRUE(store.create(derivedMetrics(), Json{{"name", "metric"}}));
    ASSERT_TRUE(store.remove(alerts(), trashedId, false));
    // Only the owner may read or write the file; group and others get no access.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Knows nothing but what the file holds, so the checks below prove that the trash mark and the
  // second kind were written too.
  Store restarted(objectTypes());
  ASSERT_TRUE(restarted.persistIn(DataFile(file)));
  EXPECT_EQ(namesOf(restarted.search(alerts(), everything(), Shelf::Live).value()), std::vector<std::string>{"first"});
  EXPECT_EQ(restarted.get(alerts(), trashedId).value()["inTrash"], true);
  EXPECT_EQ(namesOf(restarted.search(derivedMetrics(), everything(), Shelf::Live).value()),
            std::vector<std::string>{"metric"});
}

TEST_F(StoreFile, RefusesAFileItCannotUseAndLeavesItAlone) {
  const std::string_view unusable[] = {
      "{\"version\":1,\"objects\":{\"alert\":[{\"id\":\"a\"}",
      "",
      "[]",
      "{\"version\":2,\"objects\":{}}",
      "{\"version\":1}",
      "{\"version\":1,\"objects\":{\"gadget\":[]}}",
      "{\"version\":1,\"objects\":{\"alert\":{}}}",
      "{\"version\":1,\"objects\":{\"alert\":[{\"name\":\"no id\"}]}}",
      "{\"version\":1,\"objects\":{\"alert\":[{\"id\":\"a\"},{\"id\":\"a\"}]}}",
  };
  // Well-formed JSON with balanced brackets, but nested 100000 deep. It has to be refused as an
  // ordinary error, where a reader that recursed without a limit could run out of stack.
  std::string tooDeep = "{\"version\":1,\"objects\":{\"alert\":[{\"id\":\"a\",\"deep\":" + std::string(100000, '[') +
                        std::string(100000, ']') + "}]}}";
  std::vector<std::string_view> texts(std::begin(unusable), std::end(unusable));
  // The view refers to tooDeep, which therefore has to outlive the loop.
  texts.push_back(tooDeep);
  for (std::string_view text : texts) {
    writeFile(text);
    Store store(objectTypes());
    auto loaded = store.persistIn(DataFile(file));
    ASSERT_FALSE(loaded) << text;
    // The message must name the file, so that whoever starts the sandbox knows which one to look
    // at.
    EXPECT_NE(loaded.error().message.find(file.string()), std::string::npos) << loaded.error().message;
    EXPECT_EQ(fileText(), text);
  }
}

// Every kind of change edits the store in place; one the data file cannot take is refused
// and leaves the objects exactly as they were.
TEST_F(StoreFile, AChangeThatCannotBeWrittenIsRefusedAndUndone) {
  // A folder of its own can be deleted later to make writes fail, which works even for a user whom
  // file permissions would not stop.
  std::filesystem::path folderOfFile = folder / "gone";
  std::filesystem::create_directory(folderOfFile);
  Store store(objectTypes());
  ASSERT_TRUE(store.persistIn(DataFile(folderOfFile / "objects.json")));
  std::string first = store.create(alerts(), alertBody("first")).value()["id"];
  std::string second = store.create(alerts(), alertBody("second")).value()["id"];
  // Puts one alert on each shelf, so that every case below has an object in the state it needs.
  ASSERT_TRUE(store.remove(alerts(), second, false));
  std::filesystem::remove_all(folderOfFile);
  // Captures both shelves in one value, so an object that moved between them or changed its place
  // shows up as a difference.
  auto contents = [&] {
    return Json{store.search(alerts(), everything(), Shelf::Live).value(),
                store.search(alerts(), everything(), Shelf::Trash).value()};
  };
  Json before = contents();

  struct Case {
    std::string_view name;
    std::function<Answer<Json>()> change;
  };
  const Case cases[] = {
      {"create", [&] { return store.create(alerts(), alertBody("lost")); }},
      {"replace", [&] { return store.replace(alerts(), first, alertBody("renamed")); }},
      {"move to the trash", [&] { return store.remove(alerts(), first, false); }},
      {"remove at once", [&] { return store.remove(alerts(), first, true); }},
      {"remove from the trash", [&] { return store.remove(alerts(), second, false); }},
      {"set access lists",
       [&]() -> Answer<Json> {
         // The first alert appears twice, so undoing must end at its lists from before the whole
         // call. Restoring them in the wrong order would leave "u" and "g", the state between the
         // two entries.
         auto set = store.setAcl(alerts(), {{first, {"u"}, {"g"}}, {second, {"u"}, {}}, {first, {}, {}}});
         if (!set) return std::unexpected(set.error());
         return nullptr;
       }},
  };
  // The cases share one store. Each must leave it equal to the snapshot, or the next would start
  // from the wrong state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = c.change();
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().status, 500);
    EXPECT_EQ(contents(), before);
  }
  EXPECT_TRUE(store.get(alerts(), second).value()["inTrash"]);
}

}  // namespace
}  // namespace sandbox
