// The state file written by many threads at once: every change is on disk when its record
// returns, and the file keeps the layout it always had.
#include <thread>

#include <gtest/gtest.h>

#include "devhost/state.hpp"
#include "devhost_fixture.hpp"

namespace devhost_test {
namespace {

using devhost::Address;
using devhost::StateEntry;

TEST(StateRecorder, EveryChangeIsOnDiskWhenItsRecordReturns) {
  Workspace workspace;
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  devhost::StateRecorder recorder(*file);
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = numbered(numbered("t", t) + "_", i);
        Address address{devhost::Mode::Managed, "test_thing", name};
        auto recorded = recorder.record(address, StateEntry{.address = address, .state = {{"id", name}}});
        ASSERT_TRUE(recorded) << recorded.error().message;
        EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_thing").contains(name)) << name;
        // Every other object goes again, as a destroyed one does.
        if (i % 2 == 1) {
          ASSERT_TRUE(recorder.record(address, std::nullopt));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  json document = workspace.readJson("state.json");
  EXPECT_EQ(statesOf(document, "test_thing").size(), std::size_t{kThreads * kEach / 2});
  EXPECT_EQ(workspace.read("state.json"), document.dump(2) + "\n") << "the layout of a whole-document write";
}

TEST(StateRecorder, AChangeThatChangesNothingWritesNothing) {
  Workspace workspace;
  Address address{devhost::Mode::Data, "test_lookup", "l"};
  StateEntry entry{.address = address, .state = {{"id", "lookup-k"}, {"value", "value-of-k"}}};
  workspace.writeJson("state.json", {{"version", 1}, {"data", {{{"type", "test_lookup"}, {"name", "l"},
                                                                {"state", entry.state}}}}});
  std::string before = workspace.read("state.json");
  auto file = devhost::StateFile::load(workspace.path("state.json"));
  ASSERT_TRUE(file) << file.error().message;
  devhost::StateRecorder recorder(*file);
  ASSERT_TRUE(recorder.record(address, entry));
  EXPECT_EQ(workspace.read("state.json"), before);
  ASSERT_TRUE(recorder.record(address, std::nullopt));
  EXPECT_TRUE(statesOf(workspace.readJson("state.json"), "test_lookup").empty());
}

}  // namespace
}  // namespace devhost_test
