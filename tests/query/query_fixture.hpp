#pragma once

// orvant-query as a user runs it, against a sandbox of its own:
//
//   query_test::SandboxRun run;
//   auto printed = run.query({"-q", "ts(cpu)", "-window", "1h"});
//   EXPECT_EQ(printed.status, 0);

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "host/child_process.hpp"
#include "sandbox/server.hpp"
#include "sandbox/temp_folder.hpp"

namespace query_test {

inline constexpr char kToken[] = "query-test-token";

class SandboxRun : public ::testing::Test {
 protected:
  SandboxRun() {
    sandbox::Options options;
    options.token = kToken;
    options.dataDir = folder / "sandbox";
    server = std::make_unique<sandbox::Server>(options);
    auto started = server->start();
    if (!started) ADD_FAILURE() << "the sandbox did not start: " << started.error().message;
  }

  // The environment that points orvant-query at the sandbox, with the given token.
  std::vector<std::string> environment(const std::string& token = kToken) const {
    return {"ORVANT_ADDRESS=" + server->address(), "ORVANT_TOKEN=" + token,
            "SSL_CERT_FILE=" + server->certificatePath().string()};
  }

  host::Finished run(const std::vector<std::string>& arguments, const std::vector<std::string>& env) const {
    auto finished = host::runToExit(ORVANT_QUERY_BINARY, arguments, env, std::chrono::seconds(120));
    if (!finished) {
      ADD_FAILURE() << finished.error().message;
      return {};
    }
    EXPECT_FALSE(finished->killed) << "orvant-query did not end in time";
    return std::move(*finished);
  }
  host::Finished run(const std::vector<std::string>& arguments) const { return run(arguments, environment()); }

  sandbox_test::TempFolder folder;
  std::unique_ptr<sandbox::Server> server;
};

}  // namespace query_test
