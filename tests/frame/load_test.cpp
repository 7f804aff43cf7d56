// Loading and unloading the library: the entry point, LIBMAIN, WEP.
#include <gtest/gtest.h>

#include "frame/export_table.h"
#include "frame/tutor_state.h"
#include "tests/support/fixtures.h"

namespace {

using zev::DWORD;
using zev::LPARAM;
using zev::WORD;
using zev::WPARAM;

using sim::Dword;
using sim::Service;
using sim::Word;
using zevtest::Far;
using zevtest::Hex4;

constexpr sim::Channels kAll = sim::kAllChannels;

// The instance handle is the one field that is not 0 after a load, because LIBMAIN stores it once
// the entry point has cleared the state.
void ExpectFreshState(zev::HINSTANCE hInst) {
  const zev::TutorState& s = zev::g_state;
  EXPECT_EQ(s.hInstLib, hInst);
  EXPECT_EQ(s.fUnlocked, 0);
  EXPECT_EQ(s.hhkMouse, 0U);
  EXPECT_EQ(s.hhkKeyboard, 0U);
  EXPECT_EQ(s.hwndTutor, 0);
  EXPECT_EQ(s.permissions.perm, nullptr);
  EXPECT_EQ(s.permissions.next, nullptr);
  EXPECT_EQ(s.msgTutor, 0);
  EXPECT_EQ(s.wParamTutor, 0);
}

// The permission stack is compared by its pointers only; the records they lead to are not looked
// at.
void ExpectSameState(const zev::TutorState& a, const zev::TutorState& b) {
  EXPECT_EQ(a.hInstLib, b.hInstLib);
  EXPECT_EQ(a.fUnlocked, b.fUnlocked);
  EXPECT_EQ(a.hhkMouse, b.hhkMouse);
  EXPECT_EQ(a.hhkKeyboard, b.hhkKeyboard);
  EXPECT_EQ(a.hwndTutor, b.hwndTutor);
  EXPECT_EQ(a.permissions.perm, b.permissions.perm);
  EXPECT_EQ(a.permissions.next, b.permissions.next);
  EXPECT_EQ(a.msgTutor, b.msgTutor);
  EXPECT_EQ(a.wParamTutor, b.wParamTutor);
}

// Starts with a task but no library, so each test makes the load itself and can see the entry
// point's records from the beginning.
class LoadTest : public zevtest::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    task = &sys().CreateTask("APP");
  }
  // Borrowed from the simulated system, not owned. Tests go on using it after creating further
  // tasks, so its address must stay valid when the system adds one.
  sim::Task* task = nullptr;
};

// A module whose header asks for no local heap is loaded without one.
TEST_F(LoadTest, EntryPointSetsUpTheHeapAndZeroesTheStateBeforeLibMain) {
  for (const WORD heap : {zev::kLocalHeapBytes, WORD{0}}) {
    SCOPED_TRACE(heap);
    const std::size_t mark = sys().recorder().Mark();
    // The lower-case name with its extension must find the same module as "ZEVEZERU" does
    // elsewhere.
    const zev::HINSTANCE hInst = sys().LoadLibrary(*task, "zevezeru.dll", heap);
    // LoadLibrary reports failure by a value below 32, so the test is against 32 and not against
    // 0.
    ASSERT_GE(hInst, 32);
    const sim::Library* lib = sys().library();
    ASSERT_NE(lib, nullptr);
    const WORD ds = lib->dataSelector;
    zevtest::Rows rows = {"> LibEntry(" + Hex4(hInst) + ", " + Hex4(ds) + ", " +
                          std::to_string(heap) + ", " + Far(zev::MakeFarPtr(ds, 0x10)) +
                          ") from Windows"};
    // With a heap size of 0 the LocalInit row must be absent, which leaves just the entry and the
    // return of LibEntry.
    if (heap != 0) {
      rows.push_back("LocalInit(" + Hex4(ds) + ", " + std::to_string(heap) + ") -> 1");
    }
    rows.push_back("< LibEntry -> 1");
    EXPECT_TRUE(zevtest::RecordedSince(mark, kAll, rows));
    // The loader leaves leftovers in the library's data; only the entry point
    // can have made every field 0.
    ExpectFreshState(hInst);
    EXPECT_EQ(lib->usage, 1U);
    // Freed inside the loop, so that the second pass is a first load again. Otherwise it would
    // only raise the usage count and the entry point would not run.
    sys().FreeLibrary(*task, hInst);
  }
}

TEST_F(LoadTest, FailedLocalHeapRefusesTheLoadAndLibMainNeverRuns) {
  // Counted before the load, so that any segment the refused load leaves behind shows up as a
  // difference.
  const std::size_t segmentsBefore = sys().memory().LiveSegments();
  sys().faults().FailNext(Service::LocalInit);

  const zev::HINSTANCE result = sys().LoadLibrary(*task, "ZEVEZERU");

  EXPECT_LT(result, 32);
  EXPECT_EQ(sys().library(), nullptr);
  EXPECT_EQ(sys().memory().LiveSegments(), segmentsBefore) << "the library's segments stayed";
  EXPECT_TRUE(zevtest::RecordedSince(
      0, kAll,
      {"> LibEntry(*) from Windows", "LocalInit(*, 1024) -> 0 [failed]", "< LibEntry -> 0"}));
  // The field still holds the loader's leftover, so neither the clearing of the state nor
  // LIBMAIN's store was reached.
  EXPECT_EQ(zev::g_state.hInstLib, 0xCCCC) << "LIBMAIN ran: it stored an instance handle";

  // Nothing of the failed load remains: the next one succeeds from scratch.
  EXPECT_GE(sys().LoadLibrary(*task, "ZEVEZERU"), 32);
  EXPECT_EQ(sys().library()->usage, 1U);
}

// One name is a letter short, the other has the wrong extension. The empty recorder shows that
// both were refused before any library code ran.
TEST_F(LoadTest, UnknownModuleIsNotFound) {
  EXPECT_EQ(sys().LoadLibrary(*task, "ZEVEZER"), sim::kLoadFileNotFound);
  EXPECT_EQ(sys().LoadLibrary(*task, "ZEVEZERU.EXE"), sim::kLoadFileNotFound);
  EXPECT_TRUE(sys().recorder().records().empty());
}

TEST_F(LoadTest, UsageCountRunsEntryOnceAndWepAtTheLastFree) {
  const zev::HINSTANCE hInst = sys().LoadLibrary(*task, "ZEVEZERU");
  sim::Task& other = sys().CreateTask("OTHER");
  // Taken after the first load, whose entry rows are therefore left out. Both checks below count
  // from this mark: nothing up to the second task's free, then WEP alone at the last one.
  const std::size_t mark = sys().recorder().Mark();

  EXPECT_EQ(sys().LoadLibrary(other, "ZEVEZERU"), hInst);
  EXPECT_EQ(sys().library()->usage, 2U);
  EXPECT_TRUE(sys().FreeLibrary(other, hInst));
  EXPECT_NE(sys().library(), nullptr);
  EXPECT_TRUE(zevtest::RecordedSince(mark, kAll, {})) << "the entry point or WEP ran early";

  EXPECT_TRUE(sys().FreeLibrary(*task, hInst));
  EXPECT_EQ(sys().library(), nullptr);
  EXPECT_TRUE(zevtest::RecordedSince(mark, kAll, {"> WEP(0) from Windows", "< WEP -> 1"}));
  EXPECT_FALSE(sys().FreeLibrary(*task, hInst)) << "a freed library was freed again";
}

// A program that frees the last use while another's call is inside the
// library leaves that call to go on in freed code: Windows faults there.
TEST_F(LoadTest, LastFreeWhileACallIsInTheLibraryFaultsWhenTheCallGoesOn) {
  const zev::HINSTANCE hInst = sys().LoadLibrary(*task, "ZEVEZERU");
  sim::Task& tutor = sys().CreateTask("TUTOR");
  const zev::FARPROC proc = sim::RegisterWndProc(
      tutor.owner(), "TutorWndProc",
      [&](sim::Task& running, zev::HWND, zev::UINT, WPARAM, LPARAM) -> zev::LRESULT {
        // Runs inside TUTOR_RUNLESSON, which calls the tutor's window. It gives back the only use
        // of the library, so WEP runs and the code is gone while that export still waits for this
        // procedure to return.
        sys().FreeLibrary(running, hInst);
        return 1;
      });
  const zev::HWND window = sys().CreateWindow(tutor, 0, proc);
  // Names the window and message that TUTOR_RUNLESSON will use; without it the procedure above
  // would not be reached.
  sim::CallExport(*task, "TUTOR_INITIALIZE", Word{window}, Word{0x0500}, Word{1});
  const zev::FARPTR text = task->PutString("Lesson");
  const std::size_t mark = sys().recorder().Mark();

  EXPECT_THROW(sim::CallExport(*task, "TUTOR_RUNLESSON", Dword{text}), sim::GeneralProtectionFault);
  EXPECT_EQ(sys().library(), nullptr);
  // The list has no "<" row for TUTOR_RUNLESSON: the call was entered but never came back.
  EXPECT_TRUE(zevtest::RecordedSince(
      mark, sim::kExportCalls, {"> TUTOR_RUNLESSON(*)", "> WEP(0) from Windows", "< WEP -> 1"}))
      << "TUTOR_RUNLESSON returned as if nothing had happened";
}

// Leaves the unlocked flag, the tutor window, its message and its wParam all different from 0
// before the free, so a value carried over into the second load would be seen.
TEST_F(LoadTest, LaterLoadStartsAgainFromZeros) {
  sys().LoadLibrary(*task, "ZEVEZERU");
  sim::CallExport(*task, "TUTOR_LOCKKEYS", Word{0});
  sim::CallExport(*task, "TUTOR_INITIALIZE", Word{0x0040}, Word{0x0401}, Word{7});
  sys().FreeLibrary(*task, sys().library()->instance);

  const zev::HINSTANCE again = sys().LoadLibrary(*task, "ZEVEZERU");
  ASSERT_GE(again, 32);
  ExpectFreshState(again);
}

// LIBMAIN and WEP as exports, whatever their arguments.
class LibMainWepTest : public zevtest::LibraryTest {};

// The rows take each argument to extreme values, yet only the instance handle may be stored. The
// heap size in particular must lead to no LocalInit here, since setting up the heap is the entry
// point's work.
TEST_F(LibMainWepTest, LibMainReturnsOneAndRecordsOnlyTheInstance) {
  struct Row {
    WORD hInst, ds, heap;
    DWORD cmdLine;
  };
  for (const Row& row : {Row{0x1234, 0, 0, 0}, Row{0x0001, 0xFFFF, 0xFFFF, 0xFFFFFFFF},
                         Row{0xFFFE, 0x0027, 1024, 0x00270010}}) {
    // Copied anew for each row, because the row before has already changed the instance handle.
    const zev::TutorState before = zev::g_state;
    EXPECT_EQ(
        Call(*tutor, "LIBMAIN", Word{row.hInst}, Word{row.ds}, Word{row.heap}, Dword{row.cmdLine}),
        1U);
    EXPECT_EQ(zev::g_state.hInstLib, row.hInst);
    EXPECT_EQ(zev::g_state.fUnlocked, before.fUnlocked);
    EXPECT_EQ(zev::g_state.hhkMouse, before.hhkMouse);
  }
  EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kHeapCalls, {}));
}

// No permission has been pushed, so WEP has nothing to release and no Windows or heap call may
// appear. The flag and the tutor's window are set first because clearing a state that was already
// 0 would go unnoticed. The exit types include both sides of the sign bit, 0x7FFF and 0x8000.
TEST_F(LibMainWepTest, WepReturnsOneForEveryExitTypeAndLeavesAnIdleStateAlone) {
  Call(*tutor, "TUTOR_LOCKKEYS", Word{0});
  Call(*tutor, "TUTOR_INITIALIZE", Word{0x0040}, Word{0x0401}, Word{7});
  const zev::TutorState before = zev::g_state;
  for (const WORD exitType : {0, 1, 0x7FFF, 0x8000, 0xFFFF}) {
    EXPECT_EQ(Call(*tutor, "WEP", Word{exitType}), 1U) << "exit type " << exitType;
  }
  ExpectSameState(before, zev::g_state);
  EXPECT_TRUE(Recorded(sim::kWindowsCalls | sim::kHeapCalls, {}));
}

}  // namespace
