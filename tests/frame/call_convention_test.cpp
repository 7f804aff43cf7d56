// The 16-bit call convention: arguments pushed first to last, a far call, the
// export on the library's data segment, exactly its argument bytes removed,
// its result in AX or DX:AX.
#include <gtest/gtest.h>

#include "frame/tutor_state.h"
#include "tests/frame/export_rows.h"
#include "tests/support/fixtures.h"

namespace {

using zev::DWORD;
using zev::LPARAM;
using zev::WORD;
using zev::WPARAM;

using sim::Arg;
using sim::Dword;
using sim::Word;
using zevtest::DocumentedExports;
using zevtest::ExportRow;

class CallConventionTest : public zevtest::LibraryTest {};

// Every export, called with arguments of the documented widths, leaves the
// caller's SP and DS exactly as they were before the pushes. The values are
// harmless ones: a lesson text in the caller's memory, window handles that
// name no window, hook codes that pass on.
TEST_F(CallConventionTest, EveryExportRemovesExactlyItsArgumentBytes) {
  const zev::FARPTR lesson = app->PutString("lesson");
  for (const ExportRow& row : DocumentedExports()) {
    std::vector<Arg> args;
    for (const WORD width : row.argWidths) {
      args.push_back(width == 4 ? Arg(Dword{lesson}) : Arg(Word{3}));
    }
    const sim::Registers before = app->regs;
    sim::CallExportArgs(*app, row.name, args);
    EXPECT_EQ(app->regs.sp, before.sp) << row.name;
    EXPECT_EQ(app->regs.ds, before.ds) << row.name;
    EXPECT_EQ(app->regs.ss, before.ss) << row.name;
    EXPECT_EQ(app->regs.cs, before.cs) << row.name;
    EXPECT_EQ(app->regs.ip, before.ip) << row.name;
  }
}

TEST_F(CallConventionTest, ExportsByOrdinalAreTheSameEntries) {
  EXPECT_EQ(sim::CallExport(*app, WORD{7}, Word{0}), 1U);  // TUTOR_LOCKKEYS
  EXPECT_EQ(zev::g_state.fUnlocked, 1);
  EXPECT_TRUE(Recorded(sim::kExportCalls, {"> TUTOR_LOCKKEYS(0)", "< TUTOR_LOCKKEYS -> 1"}));
}

TEST_F(CallConventionTest, ArgumentsArriveInTheOrderOfTheCall) {
  Call(*tutor, "TUTOR_PUSHPERMISSION", Word{0x1111}, Word{0x2222}, Word{0x3333}, Word{0x4444},
       Dword{0x55667788});
  const zev::Permission* p = zev::g_state.permissions.perm;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hwndWatch, 0x1111);
  EXPECT_EQ(p->hwndNotify, 0x2222);
  EXPECT_EQ(p->msg, 0x3333);
  EXPECT_EQ(p->wParam, 0x4444);
  EXPECT_EQ(p->lParam, 0x55667788);
}

// A program's hook after ours sees the call from inside the export, so it can
// tell which data segment the export runs on, and its 32-bit result comes back
// through HOOKKEYPROC in DX:AX.
TEST_F(CallConventionTest, ExportRunsOnTheLibraryDataAndReturnsDoubleWordsInDxAx) {
  WORD dsInside = 0;
  const zev::FARPROC spy = sim::RegisterHookProc(
      {sim::OwnerKind::System, 0}, "spy", [&](sim::Task& running, zev::INT16, WPARAM, LPARAM) {
        dsInside = running.regs.ds;
        return zev::LRESULT{0x12345678};
      });
  ASSERT_NE(sys().SetWindowsHookEx(zev::WH_KEYBOARD, spy, 0, 0), 0U);
  Call(*tutor, "TUTOR_PUSHPERMISSION", Word{0x20}, Word{0x30}, Word{0x401}, Word{0}, Dword{0});

  const WORD callerDs = app->regs.ds;
  const zev::DWORD result =
      Call(*app, "HOOKKEYPROC", Word{zev::HC_NOREMOVE}, Word{0x41}, Dword{0x001E0001});

  EXPECT_EQ(result, 0x12345678U);
  EXPECT_EQ(app->regs.dx, 0x1234);
  EXPECT_EQ(app->regs.ax, 0x5678);
  EXPECT_EQ(dsInside, sys().library()->dataSelector);
  EXPECT_EQ(app->regs.ds, callerDs);
}

TEST_F(CallConventionTest, WordResultsComeBackInAx) {
  app->regs.dx = 0xBEEF;
  EXPECT_EQ(Call(*app, "TUTOR_POPPERMISSION"), 0U);
  EXPECT_EQ(app->regs.ax, 0);
  EXPECT_EQ(Call(*app, "TUTOR_LOCKKEYS", Word{1}), 1U);
  EXPECT_EQ(app->regs.ax, 1);
  EXPECT_EQ(app->regs.dx, 0xBEEF) << "a 16-bit result touched DX";
}

TEST_F(CallConventionTest, FarCallToAnAddressThatNamesNothingFaults) {
  const zev::FARPROC wep = sys().GetProcAddress(hInst, "WEP");
  const std::array<Arg, 1> args{Word{0}};
  for (const zev::FARPROC bad :
       {zev::FARPROC{0}, wep + 1, wep + 0x1000, zev::MakeFarPtr(app->dataSelector(), 0x10)}) {
    EXPECT_THROW(sim::CallFar(*app, bad, args), sim::GeneralProtectionFault)
        << sim::FormatFarPtr(bad);
  }
  // After the library has gone, its old entry addresses name nothing.
  sys().FreeLibrary(*tutor, hInst);
  EXPECT_THROW(sim::CallFar(*app, wep, args), sim::GeneralProtectionFault);
}

TEST_F(CallConventionTest, TaskIsCurrentOnlyDuringItsCall) {
  sim::Task* seen = nullptr;
  const zev::FARPROC spy = sim::RegisterHookProc({sim::OwnerKind::System, 0}, "spy",
                                                 [&](sim::Task&, zev::INT16, WPARAM, LPARAM) {
                                                   seen = sys().CurrentTask();
                                                   return zev::LRESULT{0};
                                                 });
  sys().SetWindowsHookEx(zev::WH_MOUSE, spy, 0, 0);
  Call(*tutor, "TUTOR_PUSHPERMISSION", Word{0x20}, Word{0x30}, Word{0x401}, Word{0}, Dword{0});
  Call(*app, "HOOKMOUSEPROC", Word{zev::HC_NOREMOVE}, Word{zev::WM_MOUSEMOVE}, Dword{0});
  EXPECT_EQ(seen, app);
  EXPECT_EQ(sys().CurrentTask(), nullptr);
}

}  // namespace
