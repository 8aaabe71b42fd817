/*
 * Covers the external IDs that a POST issues, a GET confirms and a DELETE removes. The first test
 * follows one ID from a store that wrote it to a data file into a second store that reads the same
 * file, then deletes it there. The second test checks that other methods and paths answer 404,
 * even with an ID that exists.
 */
#include "sandbox/aws_external_ids.hpp"

#include <gtest/gtest.h>

#include "temp_folder.hpp"

namespace sandbox {
namespace {

constexpr std::string_view kPath = "/api/v2/cloudintegration/awsExternalId";

Reply call(const Router& router, std::string_view method, const std::string& path) {
  return router.answer(Call{method, pathSegments(path), {}, "\"\""});
}

TEST(AwsExternalIds, AreIssuedVerifiedAndDeletedAndKeptInTheDataFile) {
  sandbox_test::TempFolder folder;
  std::string id;
  {
    // The inner block destroys the first store and router before the file is opened again, so the
    // ID can reach the second store only through the file.
    Store store{objectTypes()};
    ASSERT_TRUE(store.persistIn(DataFile(folder / "objects.json")));
    Router router{objectTypes(), store};
    Reply issued = call(router, "POST", std::string(kPath));
    ASSERT_EQ(issued.status, 200) << issued.body;
    Json response = Json::parse(issued.body)["response"];
    ASSERT_TRUE(response.is_string()) << issued.body;
    id = response.get<std::string>();
    // Two requests with the same body must get different IDs.
    EXPECT_NE(Json::parse(call(router, "POST", std::string(kPath)).body)["response"], id);
  }

  Store store{objectTypes()};
  ASSERT_TRUE(store.persistIn(DataFile(folder / "objects.json")));
  Router router{objectTypes(), store};
  std::string path = std::string(kPath) + "/" + id;
  Reply known = call(router, "GET", path);
  EXPECT_EQ(known.status, 200) << known.body;
  EXPECT_EQ(Json::parse(known.body)["response"], id);
  EXPECT_EQ(call(router, "DELETE", path).status, 200);
  EXPECT_EQ(call(router, "GET", path).status, 404);
  // Deleting is not repeatable: the second attempt finds nothing and answers 404.
  EXPECT_EQ(call(router, "DELETE", path).status, 404);
}

TEST(AwsExternalIds, NoOtherRouteReachesThem) {
  Store store{objectTypes()};
  Router router{objectTypes(), store};
  // Uses an ID that was really issued, so the paths below that contain it are refused for their
  // method or shape, not because the ID is unknown.
  std::string id = Json::parse(call(router, "POST", std::string(kPath)).body)["response"];
  const std::pair<std::string_view, std::string> refused[] = {
      {"PUT", std::string(kPath) + "/" + id},
      {"GET", std::string(kPath)},
      {"POST", std::string(kPath) + "/" + id},
      {"POST", "/api/v2/search/awsExternalId"},
      {"GET", "/api/v2/cloudintegration/awsExternalId/" + id + "/more"},
  };
  for (const auto& [method, path] : refused) {
    EXPECT_EQ(call(router, method, path).status, 404) << method << " " << path;
  }
  // Nor is an integration taken for one of them.
  EXPECT_EQ(call(router, "GET", "/api/v2/cloudintegration/" + id).status, 404);
}

}  // namespace
}  // namespace sandbox
