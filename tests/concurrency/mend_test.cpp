// The states a writer leaves when it dies between two of its stores, where no
// stopping point of the Windows build lies (killed_writer_test.cpp has
// those), each made by hand in the order push, pop and retire make their
// stores; the next writer mends each into a whole state: a push undone or
// kept whole, a pop finished or undone, nothing lost, nothing held twice.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "tests/concurrency/concurrency_fixture.h"

namespace {

using zev::LPARAM;
using zev::Permission;
using zev::PermissionNode;
using zev::TutorState;

constexpr zev::HWND kWatchedA = 0x21;
constexpr zev::HWND kWatchedB = 0x22;

struct Torn {
  const char* what;
  std::function<void(TutorState&)> tear;  // applied to the stack 3, 2, 1
  std::vector<LPARAM> after;              // newest first, once mended
};

Permission* NewRecord(zev::HWND watched, LPARAM id) {
  auto* record = new (std::nothrow) Permission;
  record->hwndWatch = watched;
  record->hwndNotify = 0x30;
  record->msg = 0x0600;
  record->wParam = 0;
  record->lParam = id;
  return record;
}

// A push of record 4 (window B) up to linking the node for record 3; the
// record it claimed and filled.
Permission* PushUpToTheLink(TutorState& s) {
  Permission* record = NewRecord(kWatchedB, 4);
  auto* older = new (std::nothrow) PermissionNode;
  older->perm = s.permissions.perm;
  older->hidden = s.permissions.hidden;
  older->next = s.permissions.next;
  s.permissions.next = older;
  return record;
}

// A pop of record 3 up to moving record 2 into the first node.
void PopUpToTheMove(TutorState& s) {
  s.watched.Set(kWatchedA, s.permissions.hidden);
  s.permissions.perm = s.permissions.next->perm;
  s.permissions.hidden = s.permissions.next->hidden;
}

// Named in messages by what it stands for.
void PrintTo(const Torn& row, std::ostream* out) { *out << row.what; }

class MendTest : public zevtest::ConcurrencyTest, public ::testing::WithParamInterface<Torn> {};

TEST_P(MendTest, TheNextWriterMakesTheStateWhole) {
  zev::TUTOR_PUSHPERMISSION(kWatchedA, 0x30, 0x0600, 0, 1);
  zev::TUTOR_PUSHPERMISSION(kWatchedB, 0x30, 0x0600, 0, 2);
  zev::TUTOR_PUSHPERMISSION(kWatchedA, 0x30, 0x0600, 0, 3);
  GetParam().tear(zev::g_state);
  threads::Shared().writer.writing = 1;  // and then it died

  zev::TUTOR_INITIALIZE(0, 0, 0);  // the next writer, who changes no permission
  EXPECT_EQ(threads::Shared().writer.mended.load(), 1U);
  EXPECT_EQ(WholeStack(), GetParam().after);

  while (zev::TUTOR_POPPERMISSION() == 1) {
  }
  EXPECT_TRUE(WholeStack().empty());
  EXPECT_EQ(threads::Shared().records.Count(), 0U);
  EXPECT_EQ(threads::Shared().reclaimer.RetiredCount(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    BetweenStores, MendTest,
    ::testing::Values(Torn{"PushWithItsDisplacedRecordInTwoNodes",
                           [](TutorState& s) { PushUpToTheLink(s); },
                           {3, 2, 1}},
                      Torn{"PushWithItsRecordStoredButNotInTheIndex",
                           [](TutorState& s) {
                             Permission* record = PushUpToTheLink(s);
                             s.permissions.hidden = s.watched.Newest(kWatchedB);
                             s.permissions.perm = record;
                           },
                           {4, 3, 2, 1}},
                      Torn{"PopWithTheIndexGivenBackOnly",
                           [](TutorState& s) { s.watched.Set(kWatchedA, s.permissions.hidden); },
                           {3, 2, 1}},
                      Torn{"PopWithTheNextRecordInTwoNodes", PopUpToTheMove, {2, 1}},
                      Torn{"PopWithItsNodeUnlinkedButNotRetired",
                           [](TutorState& s) {
                             PermissionNode* older = s.permissions.next;
                             PopUpToTheMove(s);
                             s.permissions.next = older->next;
                           },
                           {2, 1}},
                      Torn{"RetireWithTheBlockInTheSetButStillCounted",
                           [](TutorState& s) {
                             PermissionNode* older = s.permissions.next;
                             PopUpToTheMove(s);
                             s.permissions.next = older->next;
                             const std::size_t block = threads::Shared().records.IndexOf(older);
                             threads::Shared().reclaimer.Adopt(block / 32, 1U << (block % 32));
                           },
                           {2, 1}},
                      Torn{"ALinkThatNamesNoBlock",
                           [](TutorState& s) { s.permissions.next->next.word_ = 0x41414141; },
                           {3, 2}},
                      Torn{"ALinkToABlockNotInUse",
                           [](TutorState& s) {
                             s.permissions.next->next.word_ = zev::win32::RecordStore::kBlocks;
                           },
                           {3, 2}},
                      Torn{"ARecordHeldTwice",
                           [](TutorState& s) {
                             s.permissions.next->next->perm = s.permissions.perm;
                           },
                           {3, 2}},
                      Torn{"HooksOverAnEmptyStack",
                           [](TutorState& s) {
                             while (zev::TUTOR_POPPERMISSION() == 1) {
                             }
                             s.hhkMouse = 0x00010000;
                             s.hhkKeyboard = 0x00020000;
                           },
                           {}}),
    [](const ::testing::TestParamInfo<Torn>& p) { return std::string(p.param.what); });

}  // namespace
