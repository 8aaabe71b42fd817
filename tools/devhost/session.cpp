/*
 * Runs one plug-in process and turns its replies into answers with parsed diagnostics.
 * Session::start launches it, call sends a request and waits for the reply up to the call timeout,
 * and finish ends the process and reports how it went. A timeout or a null reply goes through
 * breakOff, which sets broken_ for good; from then on call refuses to send, and finish collects
 * the exit status instead of asking for a shutdown.
 */
#include "devhost/session.hpp"

#include <algorithm>

#include "base/log.hpp"

namespace devhost {

namespace {

using nlohmann::json;

constexpr auto kShutdownTimeout = std::chrono::seconds(30);
constexpr auto kExitAfterBreak = std::chrono::seconds(5);
// How long the last log lines of a plug-in that ended may take to come through its output.
constexpr auto kLastWordsGrace = std::chrono::seconds(1);

std::string textMember(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

bool isTrue(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Malformed input is tolerated: without a list there are no diagnostics, and items that are not
// objects are skipped.
std::vector<Diagnostic> diagnosticsOf(const json& result) {
  std::vector<Diagnostic> diagnostics;
  auto list = result.find("diagnostics");
  if (list == result.end() || !list->is_array()) return diagnostics;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    // Anything but "warning" is an error, so a missing or unknown severity is not played down.
    diagnostics.push_back({.error = textMember(item, "severity") != "warning",
                           .summary = textMember(item, "summary"),
                           .detail = textMember(item, "detail"),
                           .attribute = item.contains("attribute") ? item["attribute"] : json(),
                           .mayHaveTakenEffect = isTrue(item, "may_have_taken_effect"),
                           .cause = textMember(item, "cause")});
  }
  return diagnostics;
}

}  // namespace

bool Answer::failed() const { return std::ranges::any_of(diagnostics, &Diagnostic::error); }

bool Answer::mayHaveTakenEffect() const {
  // Both flags must be on the same diagnostic; a warning that carries the mark does not count.
  return std::ranges::any_of(diagnostics, [](const Diagnostic& d) { return d.error && d.mayHaveTakenEffect; });
}

base::Result<std::unique_ptr<Session>> Session::start(const SessionOptions& options) {
  auto client = host::PluginClient::start(
      options.plugin, {.onLog = options.onLog,
                       .onFault = [](const std::string& what) { base::logf("[WARN] plinthar-devhost: %s", what); },
                       .handshakeTimeout = options.callTimeout,
                       .hostTakesInterrupts = true});
  if (!client) return std::unexpected(client.error());
  // The constructor is private, which rules out std::make_unique.
  return std::unique_ptr<Session>(new Session(std::move(*client), options.callTimeout));
}

base::Result<Answer> Session::call(std::string_view method, const json& params) {
  if (broken_) return base::failf("%s was not sent: the plug-in is no longer usable", method);
  auto pending = client_->send(method, params);
  if (pending.wait_for(callTimeout_) != std::future_status::ready) {
    // No grace here, as the plug-in has already used up the whole timeout. The flag is set only by
    // the call that broke the session, so that finish blames the timeout only when it came first.
    if (breakOff(std::chrono::milliseconds(0))) stoppedAtTimeout_ = true;
    return base::failf("the plug-in did not answer %s within %s", method, host::durationText(callTimeout_));
  }
  json answer = pending.get();
  // A null reply means that the plug-in went away; the session is broken before the reply is
  // turned into an error below.
  if (answer.is_null()) breakOff(kExitAfterBreak);
  auto result = host::resultOf(method, std::move(answer));
  if (!result) return std::unexpected(result.error());
  Answer served{.result = std::move(*result)};
  // Read from served.result, since the answer has been moved from by now; the diagnostics stay in
  // the result as well.
  served.diagnostics = diagnosticsOf(served.result);
  return served;
}

bool Session::breakOff(std::chrono::milliseconds grace) {
  // The exchange lets one caller through when several calls fail together. It comes before the
  // wait, so new calls are refused during the grace period already.
  if (broken_.exchange(true)) return false;
  // A plug-in that went away is given time to exit by itself, so that its exit status tells
  // what happened to it.
  if (!client_->waitForExit(grace)) client_->kill();
  return true;
}

base::Status Session::finish() {
  if (broken_) {
    // Called even if breakOff has killed the plug-in or seen it exit, as this is where the exit
    // status comes from.
    int ended = client_->kill();
    // Its exit status would only tell of the kill.
    if (stoppedAtTimeout_) {
      return base::failf("the plug-in %s was stopped after the call timeout of %s%s", client_->binary(),
                         host::durationText(callTimeout_), host::lastLinesText(client_->lastLogLines(kLastWordsGrace)));
    }
    return base::failf("the plug-in %s stopped working (exit status %d)%s", client_->binary(), ended,
                       host::lastLinesText(client_->lastLogLines(kLastWordsGrace)));
  }
  int status = client_->shutdown(kShutdownTimeout);
  if (status != 0) {
    return base::failf("the plug-in %s ended with exit status %d%s", client_->binary(), status,
                       host::lastLinesText(client_->lastLogLines(kLastWordsGrace)));
  }
  return {};
}

}  // namespace devhost
