// The client library's external links against the sandbox: what one sends, the other takes.
#include <gtest/gtest.h>

#include "client/externallinks.hpp"
#include "query_fixture.hpp"

namespace query_test {
namespace {

// NewClient is given no certificate, so the sandbox's one is named through the environment, and it
// must be set before the client connects. TearDown removes the variable again, because it belongs
// to the whole test process.
class ExternalLinksAgainstTheSandbox : public SandboxRun {
 protected:
  void SetUp() override { ::setenv("SSL_CERT_FILE", server->certificatePath().c_str(), 1); }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }
};

TEST_F(ExternalLinksAgainstTheSandbox, LiveTheirWholeLife) {
  auto client = orvant::NewClient({.Address = server->address(), .Token = kToken});
  ASSERT_TRUE(client) << client.error().message;
  orvant::ExternalLinks links(*client);

  orvant::ExternalLink link{.Name = "logs",
                            .Description = "d",
                            .Template = "https://logs/{{source}}",
                            .SourceFilterRegex = "web-.*",
                            .PointTagFilterRegexes = {{"env", "prod"}}};
  // Create writes what the service assigned back into link, and the checks below read it from
  // there.
  ASSERT_TRUE(links.Create(link));
  ASSERT_TRUE(link.ID && !link.ID->empty());
  EXPECT_EQ(link.CreatorId, "sandbox@localhost");
  EXPECT_GT(link.CreatedEpochMillis, 0);

  // Just the identifier is set, so any other member that matches link's encoding came from the
  // service.
  orvant::ExternalLink fetched{.ID = link.ID};
  ASSERT_TRUE(links.Get(fetched));
  EXPECT_EQ(json::encode(fetched).value(), json::encode(link).value());

  fetched.Description = "changed";
  fetched.SourceFilterRegex = "";
  ASSERT_TRUE(links.Update(fetched));
  // The search asks the service again, so the checks see what was stored and not the local copy.
  auto found = links.Find({{"name", "logs", "EXACT"}});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].Description, "changed");
  EXPECT_EQ((*found)[0].SourceFilterRegex, "") << "a member the update left out is gone";
  EXPECT_EQ((*found)[0].PointTagFilterRegexes, link.PointTagFilterRegexes);

  ASSERT_TRUE(links.Delete(fetched));
  EXPECT_EQ(fetched.ID, "");
  // Delete cleared the identifier in fetched, so this read uses link, which still holds it.
  auto gone = links.Get(link);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(orvant::isNotFound(gone.error())) << gone.error().message;
}

}  // namespace
}  // namespace query_test
