// What apply does when objects are replaced, fail, are interrupted, or the plug-in goes
// away under it.
#include <signal.h>

#include <regex>

#include <gtest/gtest.h>

#include "devhost_fixture.hpp"
#include "host/child_process.hpp"
#include "host/lines.hpp"

namespace devhost_test {
namespace {

json config(const json& resources) { return {{"resource", resources}}; }

TEST(Apply, AReplacementDestroysTheOldObjectThenCreatesTheNewOne) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  workspace.writeJson(
      "main.json", config({{"test_thing", {{"a", {{"name", "a"}}}, {"b", {{"name", "b-${test_thing.a.serial}"}}}}}}));
  ASSERT_EQ(devhost.run({"apply"}).status, 0);

  workspace.writeJson(
      "main.json", config({{"test_thing", {{"a", {{"name", "z"}}}, {"b", {{"name", "b-${test_thing.a.serial}"}}}}}}));
  Output replaced = devhost.run({"apply"});
  ASSERT_EQ(replaced.status, 0) << replaced.all();
  EXPECT_TRUE(
      std::regex_search(replaced.out, std::regex("test_thing.a: Destroying... \\[id=thing-a\\]\n"
                                                 "test_thing.a: Destruction complete after [0-9.]+s\n"
                                                 "test_thing.a: Creating...\n"
                                                 "test_thing.a: Creation complete after [0-9.]+s \\[id=thing-z\\]\n")))
      << replaced.out;
  // b refers to a's serial, unknown at plan time; it is replaced too once a has its new one.
  json things = statesOf(workspace.readJson("state.json"), "test_thing");
  EXPECT_EQ(things["a"]["id"], "thing-z");
  EXPECT_EQ(things["b"]["name"], "b-serial-z");
  EXPECT_EQ(replaced.outLines().back(), "Apply complete! Resources: 2 added, 0 changed, 2 destroyed.");
  EXPECT_EQ(devhost.run({"plan", "-detailed-exitcode"}).status, 0);
}

TEST(Apply, APluginThatCrashesKeepsWhatWasDoneAndSaysHowItEnded) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  workspace.writeJson("main.json", config({{"test_thing", {{"a", {{"name", "a"}}}}},
                                           {"test_crash", {{"c", {{"name", "${test_thing.a.serial}"}}}}}}));
  Output crashed = devhost.run({"apply"});
  EXPECT_EQ(crashed.status, 1);
  EXPECT_NE(crashed.err.find("Error: test_crash.c: the plug-in ended the connection before answering "
                             "ApplyResourceChange\n"),
            std::string::npos)
      << crashed.err;
  EXPECT_TRUE(
      std::regex_search(crashed.err, std::regex("Error: the plug-in .* stopped working \\(exit status 7\\); its "
                                                "last log lines:\n(  .*\n)*  .*test_crash is going down\n")))
      << crashed.err;
  json things = statesOf(workspace.readJson("state.json"), "test_thing");
  EXPECT_EQ(things["a"]["id"], "thing-a") << "what was created before the crash is recorded";
  EXPECT_FALSE(crashed.out.find("test_thing.a: Creation complete") == std::string::npos) << crashed.out;
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_crash").empty());
}

TEST(Apply, APluginThatHangsIsStoppedAfterTheCallTimeout) {
  Workspace workspace;
  Devhost devhost(workspace, kTestPlugin);
  workspace.writeJson("main.json", config({{"test_hang", {{"h", {{"name", "h"}}}}},
                                           {"test_thing", {{"a", {{"name", "${test_hang.h.id}"}}}}}}));
  Output hung = devhost.run({"apply", "-call-timeout", "1s"});
  EXPECT_EQ(hung.status, 1);
  EXPECT_NE(hung.err.find("Error: test_hang.h: the plug-in did not answer ApplyResourceChange within 1s\n"),
            std::string::npos)
      << hung.err;
  EXPECT_NE(hung.err.find("test_hang begins to wait"), std::string::npos) << hung.err;
  EXPECT_NE(hung.out.find("test_thing.a: not applied, because test_hang.h failed"), std::string::npos) << hung.out;
  EXPECT_FALSE(workspace.exists("state.json")) << "nothing was made, so nothing was recorded";
}

TEST(Apply, AnInterruptLetsTheObjectsInFlightFinishAndRecordsThem) {
  Workspace workspace;
  json objects = json::object();
  for (const char* name : {"a", "b", "c", "d"}) objects[name] = {{"name", name}, {"nap_ms", 1000}};
  workspace.writeJson("main.json", config({{"test_thing", objects}}));
  auto devhost = host::ChildProcess::spawn(ORVANT_DEVHOST_BINARY,
                                           {"apply", "-parallelism", "2", "-config", workspace.path("main.json"),
                                            "-state", workspace.path("state.json"), "-plugin", kTestPlugin},
                                           host::pluginEnvironment({}, std::nullopt));
  ASSERT_TRUE(devhost) << devhost.error().message;
  std::string printed;
  char buffer[4096];
  auto deadline = host::Clock::now() + std::chrono::seconds(30);
  while (printed.find("test_thing.b: Creating...") == std::string::npos) {
    auto got = host::readBefore((*devhost)->standardOutput(), buffer, sizeof buffer, deadline);
    ASSERT_TRUE(got && *got > 0) << printed;
    printed.append(buffer, *got);
  }
  (*devhost)->signal(SIGINT);
  EXPECT_EQ((*devhost)->waitForExit(std::chrono::seconds(30)), 1);
  json things = statesOf(workspace.readJson("state.json"), "test_thing");
  EXPECT_EQ(things.size(), 2u) << things.dump(2);
  EXPECT_EQ(things["a"]["id"], "thing-a");
  EXPECT_EQ(things["b"]["id"], "thing-b");
}

}  // namespace
}  // namespace devhost_test
