/*
 * Runs the plug-in against a local sandbox server that has a data directory of its own, and takes
 * one object through its whole life there. The constructor starts the sandbox before the session,
 * which needs its address and certificate; the destructor goes the other way. `liveThrough` hands
 * the state returned by one step to the next, so a fault in an early step also shows later.
 */
#include "sandbox_session.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

namespace e2e {

namespace {

constexpr const char* kSandboxToken = "sandbox-e2e-token";

// The process id keeps parallel runs apart and the counter keeps sessions within one process
// apart: process 4242 gets names ending in 4242-0, then 4242-1.
std::filesystem::path freshDataDir() {
  static std::atomic<int> count = 0;
  return std::filesystem::temp_directory_path() /
         ("orvant-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
}

}  // namespace

SandboxSession::SandboxSession() : dataDir_(freshDataDir()) {
  sandbox::Options options;
  options.token = kSandboxToken;
  options.dataDir = dataDir_;
  sandbox_ = std::make_unique<sandbox::Server>(options);
  // EXPECT is used because the return inside ASSERT is not allowed in a constructor.
  EXPECT_TRUE(sandbox_->start());
  session_ = std::make_unique<ProviderSession>(test_support::Environment{
      {"ORVANT_ADDRESS", sandbox_->address()},
      {"ORVANT_TOKEN", kSandboxToken},
      {"SSL_CERT_FILE", sandbox_->certificatePath().string()},
  });
}

SandboxSession::~SandboxSession() {
  // The plug-in goes first, while its server still runs, and the directory is removed only once
  // the server has stopped.
  session_.reset();
  sandbox_->stop();
  std::filesystem::remove_all(dataDir_);
}

void SandboxSession::liveThrough(const std::string& type, const json& config, const json& changed,
                                 const std::string& attribute, const std::set<std::string>& unread, Vanished vanished) {
  ProviderSession& s = *session_;
  json created = s.create(type, config);
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_EQ(errors(created), std::vector<std::string>{});
  std::string id = created["new_state"]["id"];
  ASSERT_FALSE(id.empty());

  json refreshed = s.read(type, created["new_state"]);
  ASSERT_EQ(errors(refreshed), std::vector<std::string>{});
  json state = refreshed["new_state"];
  json again = s.plan(type, state, config);
  EXPECT_EQ(again["planned_state"], state) << "a plan of the same configuration changes something";

  json updated = s.update(type, state, changed);
  ASSERT_EQ(errors(updated), std::vector<std::string>{});
  json afterUpdate = s.read(type, updated["new_state"])["new_state"];
  EXPECT_EQ(afterUpdate[attribute], changed[attribute]);
  EXPECT_EQ(s.plan(type, afterUpdate, changed)["planned_state"], afterUpdate)
      << "a plan after the update changes something";

  json imported = s.importState(type, id);
  ASSERT_EQ(errors(imported), std::vector<std::string>{});
  json knowable = afterUpdate;
  // Import starts from the identifier alone, so these attributes are expected as null.
  for (const auto& name : unread) knowable[name] = nullptr;
  EXPECT_EQ(imported["state"], knowable);

  json destroyed = s.destroy(type, imported["state"]);
  ASSERT_EQ(errors(destroyed), std::vector<std::string>{});
  EXPECT_TRUE(destroyed["new_state"].is_null());
  json afterDestroy = s.read(type, afterUpdate);
  if (vanished == Vanished::Forgotten) {
    EXPECT_TRUE(afterDestroy["new_state"].is_null());
  } else {
    EXPECT_EQ(errors(afterDestroy).size(), 1u);
    EXPECT_EQ(afterDestroy["new_state"], afterUpdate);
  }
}

}  // namespace e2e
