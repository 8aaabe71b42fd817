#include "devhost_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include "host/child_process.hpp"

namespace devhost_test {

namespace {

constexpr const char* kToken = "devhost-test-token";
constexpr auto kRunTimeout = std::chrono::seconds(120);

}  // namespace

Workspace::Workspace() {
  std::string pattern = (std::filesystem::temp_directory_path() / "devhost-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
  root_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string Workspace::path(std::string_view name) const { return (root_ / name).string(); }

void Workspace::write(std::string_view name, std::string_view text) const {
  std::ofstream(path(name), std::ios::binary) << text;
}

void Workspace::writeJson(std::string_view name, const json& document) const { write(name, document.dump(2)); }

std::string Workspace::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json Workspace::readJson(std::string_view name) const { return json::parse(read(name), nullptr, false); }

bool Workspace::exists(std::string_view name) const { return std::filesystem::exists(path(name)); }

std::vector<std::string> Output::outLines() const {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

bool Output::holdsLine(std::string_view line) const {
  auto lines = outLines();
  return std::ranges::find(lines, line) != lines.end();
}

Devhost::Devhost(const Workspace& workspace, std::string plugin, host::Environment environment)
    : workspace_(workspace), plugin_(std::move(plugin)), environment_(std::move(environment)) {}

Output Devhost::run(std::vector<std::string> arguments) const {
  arguments.insert(arguments.end(), {"-config", workspace_.path("main.json"), "-state", workspace_.path("state.json"),
                                     "-plugin", plugin_});
  auto finished = host::runToExit(ORVANT_DEVHOST_BINARY, arguments, host::pluginEnvironment(environment_, std::nullopt),
                                  kRunTimeout);
  if (!finished) {
    ADD_FAILURE() << finished.error().message;
    return {};
  }
  if (finished->killed) ADD_FAILURE() << "plinthar-devhost did not end in time";
  return {finished->status, std::move(finished->standardOutput), std::move(finished->standardError)};
}

std::string numbered(std::string prefix, int number) {
  // Appended rather than added, which GCC 12 at -O3 takes for an overlapping copy.
  prefix += std::to_string(number);
  return prefix;
}

json exampleAt(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}

json statesOf(const json& stateFile, const std::string& type, const std::string& section) {
  json states = json::object();
  if (!stateFile.is_object() || !stateFile.contains(section)) return states;
  for (const auto& entry : stateFile[section]) {
    if (entry["type"] == type) states[entry["name"].get<std::string>()] = entry["state"];
  }
  return states;
}

Sandbox::Sandbox() {
  sandbox::Options options;
  options.token = kToken;
  options.dataDir = data_.path("sandbox");
  server_ = std::make_unique<sandbox::Server>(options);
  auto started = server_->start();
  if (!started) ADD_FAILURE() << "the sandbox did not start: " << started.error().message;
}

Sandbox::~Sandbox() { server_->stop(); }

host::Environment Sandbox::environment() const {
  return {{"ORVANT_ADDRESS", server_->address()},
          {"ORVANT_TOKEN", kToken},
          {"SSL_CERT_FILE", server_->certificatePath().string()}};
}

namespace {

httplib::Result fetch(const sandbox::Server& server, const std::string& path, const std::string& token) {
  httplib::SSLClient client("127.0.0.1", server.port());
  client.set_ca_cert_path(server.certificatePath().string());
  return client.Get(path, {{"Authorization", "Bearer " + token}});
}

}  // namespace

int Sandbox::statusOf(const std::string& path) const {
  auto answer = fetch(*server_, path, kToken);
  return answer ? answer->status : -1;
}

json Sandbox::objectAt(const std::string& path) const {
  auto answer = fetch(*server_, path, kToken);
  if (!answer || answer->status != 200) return nullptr;
  json body = json::parse(answer->body, nullptr, false);
  return body.is_object() && body.contains("response") ? body["response"] : json();
}

}  // namespace devhost_test
