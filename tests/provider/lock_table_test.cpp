/*
 * Checks that a lock is held per name: a second thread waits for a name already taken but gets a
 * different one at once. The main thread uses lock and unlock directly, the others a Guard.
 */
#include "provider/lock_table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace provider {
namespace {

using namespace std::chrono_literals;

TEST(KeyedLocks, AHeldNameWaitsForItsReleaseWhileOtherNamesPass) {
  KeyedLocks table;
  testing::internal::CaptureStderr();
  table.lock("cloud_integration_create");

  std::atomic<bool> otherTaken = false;
  std::thread other([&] {
    KeyedLocks::Guard guard(table, "cloud_integration_update");
    otherTaken = true;
  });
  // Joined while the first name is still held: a single lock for all names would hang here.
  other.join();
  EXPECT_TRUE(otherTaken);

  std::atomic<bool> sameTaken = false;
  std::thread same([&] {
    KeyedLocks::Guard guard(table, "cloud_integration_create");
    sameTaken = true;
  });
  // Gives the thread time to reach the lock. The unlock must come before the join below, or
  // neither thread could go on.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(sameTaken);  // still waiting for the holder
  table.unlock("cloud_integration_create");
  same.join();
  EXPECT_TRUE(sameTaken);

  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[DEBUG] Locking cloud_integration_create"), std::string::npos);
  EXPECT_NE(log.find("[DEBUG] Unlocked cloud_integration_create"), std::string::npos);
}

}  // namespace
}  // namespace provider
