// The plug-in against the local sandbox rather than a scripted fake: each resource's whole
// life, so that the sandbox and the plug-in are known to agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "provider_session.hpp"
#include "sandbox/server.hpp"

namespace e2e {
namespace {

// The sandbox and the plug-in are both given this token, so the two must stay the same.
constexpr const char* kSandboxToken = "sandbox-e2e-token";

// Each test gets its own fixture object, and with it a new server, data folder and plug-in
// session; no objects carry over from one test to another.
class SandboxCycle : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart, and the test name keeps the tests of one process
    // apart.
    dataDir_ = std::filesystem::temp_directory_path() / ("orvant-e2e-" + std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    sandbox::Options options;
    options.token = kSandboxToken;
    options.dataDir = dataDir_;
    sandbox_ = std::make_unique<sandbox::Server>(options);
    // The server has to be running before its address and certificate path are handed to the
    // session. If it does not start, the fatal failure leaves SetUp and GoogleTest skips the test
    // body, but TearDown still runs, with a null `session_`.
    ASSERT_TRUE(sandbox_->start());
    // The plug-in is configured through its environment alone. SSL_CERT_FILE names the sandbox's
    // certificate, so that the TLS connection to it can be verified.
    session_ = std::make_unique<ProviderSession>(test_support::Environment{
        {"ORVANT_ADDRESS", sandbox_->address()},
        {"ORVANT_TOKEN", kSandboxToken},
        {"SSL_CERT_FILE", sandbox_->certificatePath().string()},
    });
  }

  void TearDown() override {
    // The order is the reverse of SetUp: the client goes before its server, and the files go once
    // the server has stopped using them.
    session_.reset();
    sandbox_->stop();
    std::filesystem::remove_all(dataDir_);
  }

  // Create, refresh, a plan with no change, update, import and destroy; then the object
  // is gone for a refresh as well.
  void liveThrough(const std::string& type, const json& config, const json& changed, const std::string& attribute) {
    // An ASSERT here returns from this helper only, not from the calling test, so the call should
    // stay the last statement of a test.
    ProviderSession& s = *session_;
    json created = s.create(type, config);
    ASSERT_EQ(errors(created), std::vector<std::string>{});
    std::string id = created["new_state"]["id"];
    ASSERT_FALSE(id.empty());

    json refreshed = s.read(type, created["new_state"]);
    ASSERT_EQ(errors(refreshed), std::vector<std::string>{});
    // The later steps start from the refreshed state, so the plan is compared with what the
    // service reports and not with what create returned.
    json state = refreshed["new_state"];
    json again = s.plan(type, state, config);
    EXPECT_EQ(again["planned_state"], state) << "a plan of the same configuration changes something";

    json updated = s.update(type, state, changed);
    ASSERT_EQ(errors(updated), std::vector<std::string>{});
    json afterUpdate = s.read(type, updated["new_state"])["new_state"];
    EXPECT_EQ(afterUpdate[attribute], changed[attribute]);

    // Import receives nothing but the identifier, so equality with the refreshed state shows that
    // every attribute can be read back from the service.
    json imported = s.importState(type, id);
    ASSERT_EQ(errors(imported), std::vector<std::string>{});
    EXPECT_EQ(imported["state"], afterUpdate);

    json destroyed = s.destroy(type, imported["state"]);
    ASSERT_EQ(errors(destroyed), std::vector<std::string>{});
    EXPECT_TRUE(destroyed["new_state"].is_null());
    // The state from before the destroy is used, as it still names the object; a null result means
    // the refresh dropped it from state.
    EXPECT_TRUE(s.read(type, afterUpdate)["new_state"].is_null());
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<sandbox::Server> sandbox_;
  std::unique_ptr<ProviderSession> session_;
};

TEST_F(SandboxCycle, DerivedMetric) {
  json config = {{"name", "cpu-rate"}, {"query", "rate(ts(cpu))"}, {"minutes", 5}, {"tags", {"team", "web"}}};
  json changed = config;
  // Going from 5 to 10 leaves the name, query and tags as they were.
  changed["minutes"] = 10;
  liveThrough("orvant_derived_metric", config, changed, "minutes");
}

TEST_F(SandboxCycle, ClassicAlert) {
  // The condition ends in a newline on purpose: the plan after the refresh must show no change
  // because of it. The changed condition has none, so it must read back exactly as written.
  json config = {{"name", "cpu high"},
                 {"condition", "ts(cpu) > 80\n"},
                 {"severity", "warn"},
                 {"minutes", 5},
                 {"tags", {"web"}},
                 {"can_view", {"ops-group"}}};
  json changed = config;
  changed["condition"] = "ts(cpu) > 90";
  liveThrough("orvant_alert", config, changed, "condition");
}

TEST_F(SandboxCycle, ThresholdAlert) {
  // The same resource type as the classic alert, but with a condition for each severity and
  // targets by severity. Only `minutes` changes, so both maps must come through the update and the
  // import intact.
  json config = {{"name", "cpu levels"},
                 {"alert_type", "threshold"},
                 {"conditions", {{"severe", "ts(cpu) > 95"}, {"warn", "ts(cpu) > 80"}}},
                 {"threshold_targets", {{"severe", "pager@example.com"}}},
                 {"minutes", 5},
                 {"tags", {"web"}}};
  json changed = config;
  changed["minutes"] = 15;
  liveThrough("orvant_alert", config, changed, "minutes");
}

}  // namespace
}  // namespace e2e
