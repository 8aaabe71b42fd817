#pragma once

// The plug-in against the local sandbox rather than a scripted fake, so that the sandbox and
// the plug-in are known to agree:
//
//   e2e::SandboxSession s;                       // a fresh sandbox, the plug-in configured for it
//   s.liveThrough("orvant_alert", config, changed, "minutes");

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "provider_session.hpp"
#include "sandbox/server.hpp"

namespace e2e {

class SandboxSession {
 public:
  SandboxSession();
  ~SandboxSession();

  ProviderSession& plugin() { return *session_; }

  // Create, refresh, a plan with no change, update (after which `attribute` reads back as
  // changed), import (which cannot know the `unread` attributes, never read back) and
  // destroy; then a refresh finds the object gone as well, or, for a type whose refresh
  // fails on a vanished object, reports it and keeps the state.
  enum class Vanished { Forgotten, Reported };
  void liveThrough(const std::string& type, const json& config, const json& changed, const std::string& attribute,
                   const std::set<std::string>& unread = {}, Vanished vanished = Vanished::Forgotten);

 private:
  std::filesystem::path dataDir_;
  std::unique_ptr<sandbox::Server> sandbox_;
  std::unique_ptr<ProviderSession> session_;
};

}  // namespace e2e
