#include "sandbox/router.hpp"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

class RouterTest : public ::testing::Test {
 protected:
  // Must stay above the router, which is constructed from it: members are built in declaration
  // order and destroyed in reverse.
  Store store{objectTypes()};
  Router router{objectTypes(), store};

  // `target` may end in one "?key=value".
  Reply call(std::string_view method, std::string_view target, std::string_view body = "null") {
    // Splits the target at the question mark: "/api/v2/alert/7?skipTrash=true" becomes the path
    // "/api/v2/alert/7" and the parameter skipTrash with the value "true".
    std::multimap<std::string, std::string> params;
    std::string_view path = target;
    if (auto query = target.find('?'); query != std::string_view::npos) {
      std::string_view pair = target.substr(query + 1);
      auto equals = pair.find('=');
      params.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
      path = target.substr(0, query);
    }
    return router.answer(Call{method, pathSegments(path), params, body});
  }

  std::string createAlert() {
    Reply created = call("POST", "/api/v2/alert", R"({"tags":{"customerTags":null},"name":"a","acl":{}})");
    // A refused creation has a null response, and converting that to a string throws, so a test
    // cannot carry on with a false id.
    return Json::parse(created.body)["response"]["id"];
  }
};

TEST(PathSegments, DecodesEachSegmentOnItsOwn) {
  // Splitting has to come before decoding: %2F and %3F then end up as plain characters inside one
  // segment instead of cutting it or starting a query.
  EXPECT_EQ(pathSegments("/api/v2/alert/a%2Fb%3Fc%25d?skipTrash=true"),
            (std::vector<std::string>{"api", "v2", "alert", "a/b?c%d"}));
  // A trailing slash yields an empty last segment, which the router can tell from a path without
  // an id.
  EXPECT_EQ(pathSegments("/api/v2/alert/"), (std::vector<std::string>{"api", "v2", "alert", ""}));
  // Escapes that are not two hexadecimal digits are kept as written, so "%zz%4" comes through
  // unchanged.
  EXPECT_EQ(pathSegments("/a/%zz%4"), (std::vector<std::string>{"a", "%zz%4"}));
  EXPECT_EQ(pathSegments("/"), std::vector<std::string>{});
}

TEST_F(RouterTest, AnswersInTheEnvelope) {
  Reply created = call("POST", "/api/v2/derivedmetric", R"({"name":"m","query":"q","minutes":5})");
  ASSERT_EQ(created.status, 200);
  Json body = Json::parse(created.body);
  EXPECT_EQ(body["status"], (Json{{"result", "OK"}, {"message", ""}, {"code", 200}}));
  EXPECT_EQ(body["response"]["name"], "m");

  Reply missing = call("GET", "/api/v2/derivedmetric/nothing-here");
  ASSERT_EQ(missing.status, 404);
  body = Json::parse(missing.body);
  EXPECT_EQ(body["status"]["result"], "ERROR");
  EXPECT_EQ(body["status"]["code"], 404);
  EXPECT_NE(body["status"]["message"].get<std::string>().find("nothing-here"), std::string::npos);
  EXPECT_TRUE(body["response"].is_null());
}

TEST_F(RouterTest, IgnoresTheBodyOfGetAndDelete) {
  std::string id = createAlert();
  // The same kind of broken text gets a 400 when it is posted; here it must not matter.
  EXPECT_EQ(call("GET", "/api/v2/alert/" + id, "not json {").status, 200);
  EXPECT_EQ(call("DELETE", "/api/v2/alert/" + id + "?skipTrash=true", "").status, 200);
}

TEST_F(RouterTest, AclSetAnswersWithAnEmptyBody) {
  std::string id = createAlert();
  // Neither viewAcl nor modifyAcl is given, and both lists are then stored as empty arrays rather
  // than left out.
  Reply set = call("PUT", "/api/v2/alert/acl/set", R"([{"entityId":")" + id + R"("}])");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body, "");
  Json acl = Json::parse(call("GET", "/api/v2/alert/" + id).body)["response"]["acl"];
  EXPECT_EQ(acl, (Json{{"canView", Json::array()}, {"canModify", Json::array()}}));
}

TEST_F(RouterTest, RefusesMalformedRequestsAndUnknownRoutes) {
  std::string id = createAlert();
  struct Case {
    std::string_view method;
    std::string target;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"POST", "/api/v2/alert", "{\"name\":", 400},
      {"POST", "/api/v2/alert", "", 400},
      {"POST", "/api/v2/alert", "[1,2]", 400},
      {"PUT", "/api/v2/alert/" + id, "\"text\"", 400},
      {"POST", "/api/v2/search/alert", "{\"query\":\"name\"}", 400},
      {"POST", "/api/v2/search/alert", "{\"query\":[{\"key\":\"name\",\"value\":\"a\"}]}", 400},
      {"POST", "/api/v2/search/alert",
       "{\"query\":[{\"key\":\"name\",\"value\":\"a\",\"matchingMethod\":\"CONTAINS\"}]}", 400},
      {"POST", "/api/v2/search/alert", "{\"query\":[{\"key\":\"name\",\"value\":1,\"matchingMethod\":\"EXACT\"}]}",
       400},
      {"POST", "/api/v2/search/alert", "{\"limit\":-1}", 400},
      {"POST", "/api/v2/search/alert", "{\"offset\":1.5}", 400},
      {"POST", "/api/v2/search/alert", "null", 400},
      {"PUT", "/api/v2/alert/acl/set", "{\"entityId\":\"" + id + "\"}", 400},
      {"PUT", "/api/v2/alert/acl/set", "[{\"viewAcl\":[]}]", 400},
      {"PUT", "/api/v2/alert/acl/set", "[{\"entityId\":\"x\",\"viewAcl\":\"u\"}]", 400},
      {"PUT", "/api/v2/alert/acl/set", "[{\"entityId\":\"not-there\"}]", 404},
      {"DELETE", "/api/v2/alert/" + id + "?skipTrash=yes", "", 400},
      {"GET", "/api/v2/alert", "", 404},
      {"GET", "/api/v2/alert/", "", 404},
      {"GET", "/api/v2/alert/a/b", "", 404},
      {"GET", "/api/v2/gadget/1", "", 404},
      {"POST", "/api/v2/search/gadget", "{}", 404},
      {"GET", "/api/v2/search/alert", "", 404},
      {"PUT", "/api/v2/derivedmetric/acl/set", "[]", 404},
      {"POST", "/api/v2/search/alert/trash", "{}", 404},
      {"GET", "/", "", 404},
  };
  for (const Case& c : cases) {
    Reply reply = call(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << " " << c.body;
    Json body = Json::parse(reply.body, nullptr, false);
    EXPECT_EQ(body["status"]["code"], c.status) << reply.body;
  }
  EXPECT_EQ(call("GET", "/api/v2/alert/" + id).status, 200) << "a refusal changes nothing";
}

TEST_F(RouterTest, RefusesBodiesNestedTooDeepToHandle) {
  auto nested = [](int depth) {
    // A depth of 2 gives {"name":"deep","value":[[]]}, which is valid JSON, so depth alone decides
    // the outcome.
    return "{\"name\":\"deep\",\"value\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_EQ(call("POST", "/api/v2/alert", nested(50)).status, 200);
  EXPECT_EQ(call("POST", "/api/v2/alert", nested(100000)).status, 400);
  EXPECT_EQ(call("POST", "/api/v2/search/alert", "{\"query\":" + nested(100000) + "}").status, 400);
}

TEST_F(RouterTest, SearchesTheLiveObjectsOrTheTrash) {
  std::string live = createAlert();
  std::string trashed = createAlert();
  // With skipTrash=false the object moves to the trash instead of disappearing, which leaves one
  // alert on either side.
  ASSERT_EQ(call("DELETE", "/api/v2/alert/" + trashed + "?skipTrash=false").status, 200);

  auto idsIn = [&](std::string_view target) {
    Json page = Json::parse(call("POST", target, R"({"query":null,"limit":100,"offset":0})").body)["response"];
    std::vector<std::string> ids;
    for (const Json& item : page["items"]) ids.push_back(item["id"]);
    return ids;
  };
  EXPECT_EQ(idsIn("/api/v2/search/alert"), std::vector<std::string>{live});
  EXPECT_EQ(idsIn("/api/v2/search/alert/deleted"), std::vector<std::string>{trashed});
  // Another kind's trash stays empty, so the trashed alert is not visible across kinds.
  EXPECT_EQ(idsIn("/api/v2/search/derivedmetric/deleted"), std::vector<std::string>{});
}

}  // namespace
}  // namespace sandbox
