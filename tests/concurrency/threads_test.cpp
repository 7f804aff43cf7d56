// Writers and hook procedures at once, each thread a process: two tutors
// pushing and popping as fast as they can, a third process terminating and
// switching the lock, three processes taking input. Under ThreadSanitizer
// (scripts/test.d/45-threads) any read of a record not ordered after its
// writing, or any reuse of a block not ordered after the lookups that read
// it, is a reported race; everywhere the results must add up: every
// swallowed event notified exactly once, from a record that was pushed
// whole, and the state whole afterwards, holding exactly what the last
// phase pushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frame/exports.h"
#include "tests/concurrency/concurrency_fixture.h"

namespace {

using zev::HWND;
using zev::LPARAM;

constexpr zev::UINT kNotify = 0x0600;
constexpr std::uint32_t kWriters = 2;
constexpr std::uint32_t kReaders = 3;

// A record's lParam names its writer and its number; its notify window and
// wParam name the writer again, so a notification read from anything but a
// record pushed whole does not add up.
LPARAM Id(std::uint32_t writer, std::uint32_t seq) {
  return static_cast<LPARAM>((writer << 20U) | seq);
}
HWND NotifyOf(zev::WPARAM writer) { return static_cast<HWND>(0x0F00U + writer); }
bool PushedWhole(const threads::Posted& p) {
  const auto writer = static_cast<std::uint32_t>(p.lParam) >> 20U;
  return p.msg == kNotify && p.wParam >= 1 && p.wParam <= kWriters &&
         p.hwnd == NotifyOf(p.wParam) && writer == p.wParam;
}

// Two applications: a main window with a chain of three below it, and a few
// windows beside them; the tutors watch some of them, the input goes to all.
struct Desk {
  std::vector<HWND> watched;
  std::vector<HWND> targets;
  HWND active = 0;

  Desk() {
    for (int app = 0; app < 2; ++app) {
      const HWND main = threads::NewWindow(0);
      HWND below = main;
      for (int depth = 0; depth < 3; ++depth) {
        below = threads::NewWindow(below);
        targets.push_back(below);
      }
      const HWND beside = threads::NewWindow(main);
      watched.insert(watched.end(), {main, beside, below});
      targets.push_back(beside);
      active = active == 0 ? below : active;
    }
    targets.push_back(threads::NewWindow(0));  // watched by nobody
    threads::SetActiveWindow(active);
  }
};

struct ReaderCounts {
  std::uint64_t calls = 0;
  std::uint64_t swallowed = 0;
  std::uint64_t unnotified = 0;  // swallowed without exactly one notification
  std::uint64_t spurious = 0;    // passed on, yet notified
  std::uint64_t torn = 0;        // notified from something not pushed whole
};

// Mouse presses at the targets and keys, until told to stop.
void TakeInput(std::uint32_t process, const Desk& desk, const std::atomic<bool>& stop,
               ReaderCounts& counts) {
  threads::BecomeProcess(process);
  std::mt19937 random(process);
  while (!stop.load()) {
    const std::uint64_t posts = threads::PostsHere();
    const HWND target = desk.targets[random() % desk.targets.size()];
    const zev::LRESULT result =
        random() % 4 == 0 ? zev::HOOKKEYPROC(zev::HC_ACTION, 0x41, 0)
                          : zev::HOOKMOUSEPROC(zev::HC_ACTION, zev::WM_LBUTTONDOWN, target);
    const std::uint64_t made = threads::PostsHere() - posts;
    ++counts.calls;
    if (result == 1) {
      ++counts.swallowed;
      counts.unnotified += made == 1 ? 0 : 1;
      counts.torn += made == 1 && !PushedWhole(threads::LastPostHere()) ? 1 : 0;
    } else {
      counts.spurious += made == 0 ? 0 : 1;
    }
  }
}

class ThreadsTest : public zevtest::ConcurrencyTest {
 protected:
  // Readers run while `work` does, and a while before and after.
  std::vector<ReaderCounts> WithInput(const Desk& desk, const std::function<void()>& work) {
    std::atomic<bool> stop{false};
    std::vector<ReaderCounts> counts(kReaders);
    std::vector<std::thread> readers;
    for (std::uint32_t r = 0; r < kReaders; ++r) {
      readers.emplace_back(TakeInput, 10 + r, std::cref(desk), std::cref(stop),
                           std::ref(counts[r]));
    }
    work();
    stop = true;
    for (std::thread& reader : readers) {
      reader.join();
    }
    return counts;
  }

  static void ExpectEveryEventAccountedFor(const std::vector<ReaderCounts>& counts) {
    std::uint64_t calls = 0;
    std::uint64_t swallowed = 0;
    for (std::size_t r = 0; r < counts.size(); ++r) {
      EXPECT_EQ(counts[r].unnotified, 0U) << "reader " << r;
      EXPECT_EQ(counts[r].spurious, 0U) << "reader " << r;
      EXPECT_EQ(counts[r].torn, 0U) << "reader " << r;
      calls += counts[r].calls;
      swallowed += counts[r].swallowed;
    }
    EXPECT_GT(swallowed, 0U) << "nothing was swallowed while the tutors pushed";
    EXPECT_LT(swallowed, calls) << "nothing was passed on";
  }
};

// Each tutor goes on until it has made kOps calls, kAtLeast of them pushes
// and kAtLeast pops that changed the stack, and the third has terminated: on
// a loaded machine a thread may wait long for its turn, and a lookup whose
// thread waits in its reader section holds every release back meanwhile, so
// that pushes are refused for a while.
TEST_F(ThreadsTest, TutorsPushAndPopWhileAThirdTerminatesAndInputFlows) {
  const Desk desk;
  constexpr int kOps = 20000;
  constexpr int kAtLeast = 1000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::atomic<int> tutorsLeft{kWriters};
  std::atomic<int> terminated{0};
  std::vector<std::map<std::string, int>> made(kWriters + 1);

  const auto counts = WithInput(desk, [&] {
    std::vector<std::thread> writers;
    for (std::uint32_t w = 1; w <= kWriters; ++w) {
      writers.emplace_back([&, w] {
        threads::BecomeProcess(w);
        std::mt19937 random(w);
        std::uint32_t seq = 0;
        for (int op = 0; op < kOps || made[w]["pushed"] <= kAtLeast ||
                         made[w]["popped"] <= kAtLeast || terminated.load() == 0;
             ++op) {
          if (std::chrono::steady_clock::now() > deadline) {
            break;
          }
          if (random() % 100 < 55) {
            const HWND watched = desk.watched[random() % desk.watched.size()];
            made[w]
                [zev::TUTOR_PUSHPERMISSION(watched, NotifyOf(static_cast<zev::WPARAM>(w)), kNotify,
                                           static_cast<zev::WPARAM>(w), Id(w, ++seq)) == 1
                     ? "pushed"
                     : "refused"]++;
          } else {
            made[w][zev::TUTOR_POPPERMISSION() == 1 ? "popped" : "found empty"]++;
          }
        }
        --tutorsLeft;
      });
    }
    writers.emplace_back([&] {
      threads::BecomeProcess(kWriters + 1);
      while (tutorsLeft.load() > 0) {
        zev::TUTOR_TERMINATE();
        if (++terminated % 16 == 0) {
          zev::TUTOR_LOCKKEYS(0);
          std::this_thread::yield();
          zev::TUTOR_LOCKKEYS(1);
        }
        std::this_thread::yield();
      }
    });
    for (std::thread& writer : writers) {
      writer.join();
    }
  });

  ExpectEveryEventAccountedFor(counts);
  EXPECT_GT(terminated.load(), 0);
  for (std::uint32_t w = 1; w <= kWriters; ++w) {
    EXPECT_GT(made[w]["pushed"], 1000) << "writer " << w;
    EXPECT_GT(made[w]["popped"], 1000) << "writer " << w;
  }
  const std::vector<LPARAM> left = WholeStack();
  // Whatever the last terminate left: each writer's records in the order it
  // pushed them, each once.
  for (std::uint32_t w = 1; w <= kWriters; ++w) {
    std::vector<LPARAM> mine;
    std::copy_if(left.rbegin(), left.rend(), std::back_inserter(mine),
                 [w](LPARAM id) { return static_cast<std::uint32_t>(id) >> 20U == w; });
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()) &&
                std::adjacent_find(mine.begin(), mine.end()) == mine.end())
        << "writer " << w;
  }
  zev::TUTOR_TERMINATE();
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(threads::Shared().records.Count(), 0U);
  EXPECT_EQ(threads::Shared().reclaimer.RetiredCount(), 0U) << "no lookup is under way";
}

// Two tutors push at once, input flowing: afterwards the stack holds exactly
// the records pushed, each writer's in its order, and pops to empty.
TEST_F(ThreadsTest, TwoTutorsPushingAtOnceLoseAndDoubleNothing) {
  const Desk desk;
  constexpr std::uint32_t kEach = 1500;
  const auto counts = WithInput(desk, [&] {
    std::vector<std::thread> writers;
    for (std::uint32_t w = 1; w <= kWriters; ++w) {
      writers.emplace_back([&desk, w] {
        threads::BecomeProcess(w);
        for (std::uint32_t seq = 1; seq <= kEach; ++seq) {
          zev::TUTOR_PUSHPERMISSION(desk.watched[seq % desk.watched.size()],
                                    NotifyOf(static_cast<zev::WPARAM>(w)), kNotify,
                                    static_cast<zev::WPARAM>(w), Id(w, seq));
        }
      });
    }
    for (std::thread& writer : writers) {
      writer.join();
    }
  });
  ExpectEveryEventAccountedFor(counts);

  const std::vector<LPARAM> stack = WholeStack();
  ASSERT_EQ(stack.size(), kWriters * kEach);
  for (std::uint32_t w = 1; w <= kWriters; ++w) {
    std::vector<LPARAM> mine;
    std::copy_if(stack.rbegin(), stack.rend(), std::back_inserter(mine),
                 [w](LPARAM id) { return static_cast<std::uint32_t>(id) >> 20U == w; });
    std::vector<LPARAM> pushed;
    for (std::uint32_t seq = 1; seq <= kEach; ++seq) {
      pushed.push_back(Id(w, seq));
    }
    EXPECT_EQ(mine, pushed) << "writer " << w << ": oldest first";
  }
  std::size_t pops = 0;
  while (zev::TUTOR_POPPERMISSION() == 1) {
    ++pops;
  }
  EXPECT_EQ(pops, stack.size());
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(zev::g_state.hhkMouse, 0U);
  EXPECT_EQ(threads::Shared().records.Count(), 0U);
}

}  // namespace
