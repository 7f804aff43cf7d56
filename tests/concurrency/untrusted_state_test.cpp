// The state as any process that can map it may leave it: index entries that
// name no record of the window, a chain in a circle, the writers' own fields
// and the whole state written over. Lookups pass on without a fault or a
// notification, and a writer turn mends before it changes anything, so that
// the exports go on working and TUTOR_TERMINATE leaves the state whole.
// With the Windows build's links (block numbers), as this library is built.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "frame/exports.h"
#include "tests/concurrency/concurrency_fixture.h"

namespace {

using zev::LinkWord;
using zev::TutorState;
using zev::win32::RecordStore;
using zev::win32::SharedSection;

constexpr zev::HWND kNotify = 0x30;
constexpr std::uint32_t kTutor = 1;
constexpr std::uint32_t kApplication = 2;

class UntrustedStateTest : public zevtest::ConcurrencyTest {
 protected:
  void SetUp() override {
    ConcurrencyTest::SetUp();
    top_ = threads::NewWindow(0);
    watched_ = threads::NewWindow(top_);
    other_ = threads::NewWindow(0);
    WithinSeconds(kTutor, [this] {
      zev::TUTOR_PUSHPERMISSION(watched_, kNotify, 0x0600, 0, 1);
      zev::TUTOR_PUSHPERMISSION(watched_, kNotify, 0x0600, 0, 2);
      zev::TUTOR_PUSHPERMISSION(other_, kNotify, 0x0600, 0, 3);
    });
  }

  // Whether a press on `window` was swallowed, and whether it posted.
  std::pair<bool, bool> Press(zev::HWND window) {
    bool swallowed = false;
    bool posted = false;
    WithinSeconds(kApplication, [&] {
      const std::uint64_t before = threads::PostsHere();
      swallowed = zev::HOOKMOUSEPROC(zev::HC_ACTION, zev::WM_LBUTTONDOWN, window) == 1;
      posted = threads::PostsHere() != before;
    });
    return {swallowed, posted};
  }

  zev::HWND top_ = 0;
  zev::HWND watched_ = 0;
  zev::HWND other_ = 0;
};

struct ForgedEntry {
  const char* what;
  std::function<LinkWord(const TutorState&)> entry;  // what the index names for `top_`
};

void PrintTo(const ForgedEntry& c, std::ostream* out) { *out << c.what; }

class ForgedEntryTest : public UntrustedStateTest,
                        public ::testing::WithParamInterface<ForgedEntry> {};

// The entry of a window no record watches, made to name something else.
// The reader section is left on every path: what the next pop frees is
// released in its own turn.
TEST_P(ForgedEntryTest, AFoundRecordMustWatchTheWindowElseTheInputPassesOn) {
  zev::g_state.watched.Set(top_, nullptr);
  const LinkWord forged = GetParam().entry(zev::g_state);
  // The index is one link word per handle (permissions/watch_index.h).
  reinterpret_cast<LinkWord*>(static_cast<void*>(&zev::g_state.watched))[top_] = forged;

  EXPECT_EQ(Press(top_), std::make_pair(false, false));
  EXPECT_EQ(Press(watched_), std::make_pair(true, true)) << "the real record still works";

  zev::g_state.watched.Set(top_, nullptr);
  WithinSeconds(kTutor, [] { EXPECT_EQ(zev::TUTOR_POPPERMISSION(), 1); });
  EXPECT_EQ(AuditNow().retired, 0U) << "a lookup left its reader section up";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ForgedEntryTest,
    ::testing::Values(ForgedEntry{"ABlockNotInUse",
                                  [](const TutorState&) { return LinkWord{RecordStore::kBlocks}; }},
                      ForgedEntry{"ANumberBeyondTheStore",
                                  [](const TutorState&) { return LinkWord{0x41414141}; }},
                      ForgedEntry{"ANodeInsteadOfARecord",
                                  [](const TutorState& s) { return s.permissions.next.word_; }},
                      ForgedEntry{"ARecordOfAnotherWindow",
                                  [](const TutorState& s) { return s.permissions.perm.word_; }}),
    [](const ::testing::TestParamInfo<ForgedEntry>& p) { return std::string(p.param.what); });

// A chain in a circle would keep a pop-all popping for ever; the turn finds
// it and mends it first, and the stack is a stack again.
TEST_F(UntrustedStateTest, AChainInACircleIsMendedBeforeTheTurnChangesAnything) {
  zev::PermissionNode* second = zev::g_state.permissions.next;
  second->next.word_ = zev::g_state.permissions.next.word_;
  WithinSeconds(kTutor, [] { zev::TUTOR_TERMINATE(); });
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(threads::Shared().writer.mended.load(), 1U);
  WithinSeconds(
      kTutor, [this] { EXPECT_EQ(zev::TUTOR_PUSHPERMISSION(watched_, kNotify, 0x0600, 0, 4), 1); });
  EXPECT_EQ(Press(watched_), std::make_pair(true, true));
}

struct Scribble {
  const char* what;
  std::uint32_t (*word)(std::mt19937& random);
};

void PrintTo(const Scribble& c, std::ostream* out) { *out << c.what; }

class ScribbleTest : public UntrustedStateTest, public ::testing::WithParamInterface<Scribble> {
 protected:
  // Every word of TutorState, the writer mark and the record store. Not the
  // reclaimer: what TUTOR_TERMINATE does with reader slots written over
  // asks Windows whether their processes live (the Wine tests have that).
  static void WriteOver(std::uint32_t (*word)(std::mt19937&)) {
    std::mt19937 random(19);
    auto fill = [&](void* at, std::size_t bytes) {
      auto* words = static_cast<std::uint32_t*>(at);
      for (std::size_t i = 0; i < bytes / 4; ++i) {
        words[i] = word(random);
      }
    };
    SharedSection& shared = threads::Shared();
    fill(static_cast<void*>(&zev::g_state), sizeof(TutorState));
    fill(static_cast<void*>(&shared.writer), sizeof(shared.writer));
    fill(static_cast<void*>(&shared.records), sizeof(shared.records));
  }
};

TEST_P(ScribbleTest, LookupsPassOnAndTerminateLeavesTheStateWhole) {
  WriteOver(GetParam().word);
  for (const zev::HWND window : {top_, watched_, other_, zev::HWND{0x4141}}) {
    Press(window);  // anything but a fault or a hang
  }
  WithinSeconds(kTutor, [] { zev::TUTOR_TERMINATE(); });
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(zev::g_state.fUnlocked, 0) << "a lock switch nobody set goes back to 0";
  WithinSeconds(
      kTutor, [this] { EXPECT_EQ(zev::TUTOR_PUSHPERMISSION(watched_, kNotify, 0x0600, 0, 5), 1); });
  EXPECT_EQ(Press(watched_), std::make_pair(true, true));
  EXPECT_EQ(WholeStack().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ScribbleTest,
    ::testing::Values(Scribble{"Zeros", [](std::mt19937&) { return 0U; }},
                      Scribble{"AllOnes", [](std::mt19937&) { return 0xFFFFFFFFU; }},
                      Scribble{"Letters", [](std::mt19937&) { return 0x41414141U; }},
                      Scribble{"BlockNumbers",
                               [](std::mt19937& r) {
                                 return static_cast<std::uint32_t>(
                                     1 + r() % (RecordStore::kBlocks + 8));
                               }},
                      Scribble{"Random",
                               [](std::mt19937& r) { return static_cast<std::uint32_t>(r()); }}),
    [](const ::testing::TestParamInfo<Scribble>& p) { return std::string(p.param.what); });

}  // namespace
