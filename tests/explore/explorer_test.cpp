// The explorer on litmus tests whose outcome is known: it finds the schedule
// that breaks each broken one, whatever its depth, and only those; a
// failing trace fails again alone.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "frame/sync.h"
#include "tests/explore/explore_test.h"

namespace {

using zev::sync::Atomic;
using zevtest::ExploreAll;

struct MessagePassing {
  int data = 0;
  Atomic<int> ready{0};
};

// Afresh for each schedule, at the same address (explorer.h).
template <typename T>
T* Fresh() {
  static T value;
  std::destroy_at(&value);
  std::construct_at(&value);
  return &value;
}

// A writer publishes `data` through `ready`, stored with `publish`; a reader
// that sees it set reads `data` with a load of order `observe`.
std::function<explore::Test()> Publish(std::memory_order publish, std::memory_order observe) {
  return [publish, observe] {
    MessagePassing* s = Fresh<MessagePassing>();
    return explore::Test{{[s, publish] {
                            explore::Wrote(&s->data, sizeof s->data);
                            s->data = 42;
                            s->ready.store(1, publish);
                          },
                          [s, observe] {
                            if (s->ready.load(observe) == 1) {
                              explore::Read(&s->data, sizeof s->data);
                              explore::Expect(s->data == 42, "read before it was written");
                            }
                          }},
                         {},
                         {}};
  };
}

TEST(ExplorerTest, PublishingNeedsAReleaseReadByAnAcquire) {
  EXPECT_FALSE(
      ExploreAll(Publish(std::memory_order_release, std::memory_order_acquire), {}).failed);
  EXPECT_FALSE(
      ExploreAll(Publish(std::memory_order_seq_cst, std::memory_order_seq_cst), {}).failed);
  const explore::Outcome relaxed =
      ExploreAll(Publish(std::memory_order_relaxed, std::memory_order_acquire), {});
  EXPECT_TRUE(relaxed.failed);
  EXPECT_NE(relaxed.failure.find("data race"), std::string::npos) << relaxed.failure;
  EXPECT_TRUE(ExploreAll(Publish(std::memory_order_release, std::memory_order_relaxed), {}).failed);
}

TEST(ExplorerTest, AReleaseFenceAndAnAcquireFenceOrderRelaxedOperations) {
  const auto make = [] {
    MessagePassing* s = Fresh<MessagePassing>();
    return explore::Test{{[s] {
                            explore::Wrote(&s->data, sizeof s->data);
                            s->data = 42;
                            zev::sync::Fence(std::memory_order_release);
                            s->ready.store(1, std::memory_order_relaxed);
                          },
                          [s] {
                            if (s->ready.load(std::memory_order_relaxed) == 1) {
                              zev::sync::Fence(std::memory_order_acquire);
                              explore::Read(&s->data, sizeof s->data);
                            }
                          }},
                         {},
                         {}};
  };
  EXPECT_FALSE(ExploreAll(make, {}).failed);
}

// Three threads add by a load and a store: an update is lost only when one
// thread is preempted between them, so one preemption finds it.
TEST(ExplorerTest, FindsALostUpdateAndReplaysIt) {
  const auto make = [] {
    Atomic<int>* count = Fresh<Atomic<int>>();
    const auto add = [count] { count->store(count->load() + 1); };
    return explore::Test{
        {add, add, add}, {}, [count] { explore::Expect(count->load() == 3, "an update lost"); }};
  };
  const explore::Outcome none = ExploreAll(make, {.preemptions = 0});
  EXPECT_FALSE(none.failed) << "without preemptions each add runs whole";
  const explore::Outcome found = ExploreAll(make, {.preemptions = 1});
  ASSERT_TRUE(found.failed);
  EXPECT_NE(found.failure.find("an update lost"), std::string::npos);
  EXPECT_TRUE(explore::Replay(make, found.trace).failed);
  EXPECT_FALSE(explore::Replay(make, "0:2 1:2 2:2").failed) << "one after the other";

  const auto atomicAdds = [] {
    Atomic<int>* count = Fresh<Atomic<int>>();
    const auto add = [count] { count->fetch_add(1); };
    return explore::Test{
        {add, add, add}, {}, [count] { explore::Expect(count->load() == 3, "an update lost"); }};
  };
  const explore::Outcome all = ExploreAll(atomicAdds, {.preemptions = 3});
  EXPECT_FALSE(all.failed) << all.failure;
}

// A killed thread's lock is taken over, marked abandoned.
TEST(ExplorerTest, AKilledHolderLeavesItsLockAbandoned) {
  const auto make = [] {
    explore::Mutex* lock = Fresh<explore::Mutex>();
    int* abandoned = Fresh<int>();
    Atomic<int>* ran = Fresh<Atomic<int>>();
    return explore::Test{
        {[lock, ran] {
           lock->Lock();
           ran->store(1);
           lock->Unlock();
         },
         [lock, abandoned] {
           *abandoned += lock->Lock() ? 1 : 0;
           lock->Unlock();
         }},
        {0},
        [abandoned] { explore::Expect(*abandoned == 0, "taken over from a killed holder"); }};
  };
  const explore::Outcome outcome = ExploreAll(make, {.preemptions = 1, .kills = 1});
  ASSERT_TRUE(outcome.failed);
  EXPECT_NE(outcome.trace.find("k0"), std::string::npos) << outcome.trace;
}

}  // namespace
