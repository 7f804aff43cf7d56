// The simulated kernel's own pieces: segments and far pointers, task memory,
// fault switches and the shared heap.
#include <gtest/gtest.h>

#include "frame/windows_services.h"
#include "tests/support/fixtures.h"

namespace {

using zev::DWORD;
using zev::LPARAM;
using zev::WORD;
using zev::WPARAM;

using sim::GeneralProtectionFault;
using sim::Service;

class MemoryTest : public zevtest::SimTest {};

// ResolveFar gives the bytes from the pointer to the end of its segment, so the size shrinks as
// the offset grows: 0x100 at offset 0, 1 at 0xFF, and nothing at 0x100, the first offset past the
// end.
TEST_F(MemoryTest, ResolveFarReachesToTheEndOfTheSegmentOrNowhere) {
  sim::Memory& m = sys().memory();
  const WORD sel = m.AllocSegment({sim::OwnerKind::System, 0}, 0x100);
  const WORD freed = m.AllocSegment({sim::OwnerKind::System, 0}, 0x100);
  m.FreeSegment(freed);
  struct Row {
    zev::FARPTR pointer;
    std::size_t size;  // 0: resolves to nothing
  };
  // Besides offsets, the rows try selectors that name no live segment: the null one, a freed one,
  // one never handed out, and the live one with its low three bits cleared. The last shows that
  // those bits count, so a selector must match whole and not by its index alone.
  for (const Row& row :
       {Row{zev::MakeFarPtr(sel, 0), 0x100}, Row{zev::MakeFarPtr(sel, 0xFF), 1},
        Row{zev::MakeFarPtr(sel, 0x100), 0}, Row{zev::MakeFarPtr(sel, 0xFFFF), 0}, Row{0, 0},
        Row{zev::MakeFarPtr(freed, 0), 0}, Row{zev::MakeFarPtr(static_cast<WORD>(sel & ~7U), 0), 0},
        Row{zev::MakeFarPtr(0x7FFF, 0), 0}}) {
    const zev::win::FarView view = zev::win::ResolveFar(row.pointer);
    EXPECT_EQ(view.size, row.size) << sim::FormatFarPtr(row.pointer);
    EXPECT_EQ(view.data == nullptr, row.size == 0) << sim::FormatFarPtr(row.pointer);
    EXPECT_EQ(view.writable, row.size != 0) << "every segment is data";
  }
}

TEST_F(MemoryTest, AccessOutsideASegmentFaultsInsteadOfCorrupting) {
  sim::Memory& m = sys().memory();
  const WORD sel = m.AllocSegment({sim::OwnerKind::System, 0}, 0x10);
  // A dword at 0x0C takes bytes 0x0C to 0x0F, the last four of the segment; one byte further it
  // would need 0x10. The string needs nine bytes from 0x08, since its NUL counts too.
  EXPECT_NO_THROW(m.WriteDword(zev::MakeFarPtr(sel, 0x0C), 0x11223344));
  EXPECT_THROW(m.WriteDword(zev::MakeFarPtr(sel, 0x0D), 0), GeneralProtectionFault);
  EXPECT_THROW(m.ReadWord(zev::MakeFarPtr(sel, 0x0F)), GeneralProtectionFault);
  EXPECT_THROW(m.ReadWord(zev::MakeFarPtr(0, 0)), GeneralProtectionFault);
  EXPECT_THROW(m.WriteString(zev::MakeFarPtr(sel, 0x08), "12345678"), GeneralProtectionFault);
  m.Bytes(zev::MakeFarPtr(sel, 0), 0x10)[0xF] = 'x';  // no NUL before the end
  EXPECT_THROW(m.ReadString(zev::MakeFarPtr(sel, 0x0F)), GeneralProtectionFault);
  // Words are stored low byte first, so 0x11223344 has its 0x11 at 0x0F, where the 'x' (0x78)
  // replaced it. The other three bytes are intact, which shows that the refused dword and string
  // were checked in full before the first byte was written.
  EXPECT_EQ(m.ReadDword(zev::MakeFarPtr(sel, 0x0C)), 0x78223344U) << "a faulting write wrote";
  // A 16-bit offset reaches 0x10000 bytes, so one more than that can't be a single segment.
  EXPECT_THROW(m.AllocSegment({sim::OwnerKind::System, 0}, 0x10001), std::length_error);
}

// The window handle is the word at offset 4 of the hook's structure, so a read needs offsets 0 to
// 5. In a segment of 0x20 bytes the last start that works is 0x1A, as 0x1A + 6 = 0x20; from 0x1B
// the sixth byte would be at 0x20, outside.
TEST_F(MemoryTest, MouseHookWindowNeedsTheFirstSixBytesInsideALiveSegment) {
  sim::Memory& m = sys().memory();
  const WORD sel = m.AllocSegment({sim::OwnerKind::System, 0}, 0x20);
  m.WriteWord(zev::MakeFarPtr(sel, 0x10 + 4), 0x0ABC);
  m.WriteWord(zev::MakeFarPtr(sel, 0x1A + 4), 0x0DEF);
  struct Row {
    WORD offset;
    bool readable;
    zev::HWND hwnd;
  };
  for (const Row& row : {Row{0x10, true, 0x0ABC}, Row{0x1A, true, 0x0DEF}, Row{0x1B, false, 0},
                         Row{0x1F, false, 0}, Row{0x20, false, 0}}) {
    // Preset to a value that is in no row, so that a failed read can be seen to leave the caller's
    // variable alone.
    zev::HWND hwnd = 0x5555;
    const zev::FARPTR at = zev::MakeFarPtr(sel, row.offset);
    const bool ok = zev::win::MouseHookWindow(static_cast<zev::LPARAM>(at), hwnd);
    EXPECT_EQ(ok, row.readable) << row.offset;
    EXPECT_EQ(hwnd, row.readable ? row.hwnd : 0x5555) << row.offset;
    // Each read is noted beside the timeline, with what it found.
    const sim::Read& read = sys().recorder().reads().back();
    EXPECT_EQ(read.kind, sim::ReadKind::MouseHookWindow);
    EXPECT_EQ(read.pointer, at);
    EXPECT_EQ(read.readable, row.readable) << row.offset;
    // For an unreadable structure the note holds 0, not the 0x5555 that the caller still has.
    EXPECT_EQ(read.value, row.hwnd) << row.offset;
  }
  zev::HWND hwnd = 0;
  EXPECT_FALSE(zev::win::MouseHookWindow(0, hwnd));
  // Five rows and the null pointer make six: a read that fails is noted like one that succeeds.
  EXPECT_EQ(sys().recorder().reads().size(), 6U);
  EXPECT_TRUE(sys().recorder().records().empty()) << "a read has no row on the timeline";
}

TEST_F(MemoryTest, EndedTaskLosesItsMemoryAndItsStaleFarPointersResolveToNothing) {
  sim::Task& task = sys().CreateTask("APP");
  const zev::FARPTR text = task.PutString("hello");
  const zev::FARPTR stack = zev::MakeFarPtr(task.stackSelector(), 0);
  ASSERT_NE(zev::win::ResolveFar(text).data, nullptr);
  EXPECT_EQ(task.ReadString(text), "hello");

  sys().EndTask(task);

  EXPECT_FALSE(task.alive());
  EXPECT_EQ(zev::win::ResolveFar(text).data, nullptr);
  EXPECT_EQ(zev::win::ResolveFar(stack).data, nullptr);
  // A new task does not get the old selectors back.
  sim::Task& next = sys().CreateTask("NEXT");
  // If the selector were reused, the old pointer would quietly resolve into NEXT's memory instead
  // of to nothing.
  EXPECT_NE(next.dataSelector(), zev::SelectorOf(text));
  EXPECT_EQ(zev::win::ResolveFar(text).data, nullptr);
}

TEST_F(MemoryTest, TaskMemoryBlocksAreReusedAfterFree) {
  sim::Task& task = sys().CreateTask("APP");
  const zev::FARPTR a = task.Alloc(10);
  const zev::FARPTR b = task.Alloc(3);
  // Blocks lie side by side with no header or rounding between them, so the second starts exactly
  // 10 bytes after the first.
  EXPECT_EQ(zev::OffsetOf(b), zev::OffsetOf(a) + 10);
  task.Free(a);
  // The freed gap in front of the second block is used again when the request fits it. The block
  // is then live once more, so the next line frees an address inside a live block, and only the
  // start of a block is accepted.
  EXPECT_EQ(task.Alloc(10), a);
  EXPECT_THROW(task.Free(a + 2), GeneralProtectionFault);
  EXPECT_THROW(task.Alloc(0x4000), std::length_error);
}

// ---- Fault switches ----

TEST(Faults, EachRuleFailsExactlyTheCallsItNames) {
  struct Row {
    const char* rule;
    std::function<void(sim::Faults&)> set;
    std::string pattern;  // the outcome of six calls: x failed, . succeeded
  };
  // Each rule is set on a fresh Faults and judged over the six calls that follow. A single-shot
  // rule such as "next" or "3rd" is spent after its one failure, while "from 4th" and "always" go
  // on until cleared.
  const Row rows[] = {
      {"none", [](sim::Faults&) {}, "......"},
      {"next", [](sim::Faults& f) { f.FailNext(Service::GetParent); }, "x....."},
      {"3rd", [](sim::Faults& f) { f.FailNth(Service::GetParent, 3); }, "..x..."},
      {"from 4th", [](sim::Faults& f) { f.FailFrom(Service::GetParent, 4); }, "...xxx"},
      {"always", [](sim::Faults& f) { f.FailAlways(Service::GetParent); }, "xxxxxx"},
      {"always, cleared",
       [](sim::Faults& f) {
         f.FailAlways(Service::GetParent);
         f.Clear(Service::GetParent);
       },
       "......"},
  };
  for (const Row& row : rows) {
    sim::Faults faults;
    faults.CountCall(Service::GetParent);  // rules count from the moment they are set
    row.set(faults);
    std::string outcome;
    for (int i = 0; i < 6; ++i) {
      outcome += faults.CountCall(Service::GetParent) ? 'x' : '.';
    }
    EXPECT_EQ(outcome, row.pattern) << row.rule;
    // The call made before the rule is counted as well, 1 + 6 = 7, and so are the calls that
    // failed.
    EXPECT_EQ(faults.Calls(Service::GetParent), 7U);
    EXPECT_EQ(faults.Calls(Service::IsWindow), 0U) << "counters are per service";
  }
  sim::Faults faults;
  // A rule that could never take effect is refused when it is set: one for a service that can't
  // fail, or one for call 0, since calls are numbered from 1.
  EXPECT_THROW(faults.FailNext(Service::FreeShared), std::invalid_argument);
  EXPECT_THROW(faults.FailNth(Service::IsWindow, 0), std::invalid_argument);
}

class SeamFaultTest : public zevtest::SimTest {};

TEST_F(SeamFaultTest, FailedCallsReturnTheirFailureValueAndRecordAsFailed) {
  sim::Faults& f = sys().faults();
  // Arms one failure for each service that can fail. The calls below must therefore use each of
  // them exactly once; a second call would go through to the real simulation.
  for (std::size_t s = 0; s < sim::kServiceCount; ++s) {
    if (sim::CanFail(static_cast<Service>(s))) {
      f.FailNext(static_cast<Service>(s));
    }
  }
  // Filled beforehand, so that the empty string found later proves that the failing wsprintf wrote
  // the terminator.
  char buffer[16] = "untouched";
  EXPECT_EQ(zev::win::GetProcAddress(0, "WEP"), 0U);
  EXPECT_EQ(zev::win::SetWindowsHookEx(zev::WH_MOUSE, 0, 0, 0), 0U);
  EXPECT_EQ(zev::win::UnhookWindowsHookEx(0x00010000), 0);
  EXPECT_EQ(zev::win::CallNextHookEx(0x00010000, 0, 0, 0), 0);
  EXPECT_EQ(zev::win::PostMessage(1, 2, 3, 4), 0);
  EXPECT_EQ(zev::win::SendMessage(1, 2, 3, 0), 0);
  EXPECT_EQ(zev::win::GetParent(1), 0);
  EXPECT_EQ(zev::win::GetActiveWindow(), 0);
  EXPECT_EQ(zev::win::IsWindow(1), 0);
  EXPECT_EQ(zev::win::wsprintf(buffer, "%s", 0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(zev::win::WinExec("DURIZUZ.EXE \"x\"", zev::SW_SHOW), sim::kWinExecFailure);
  EXPECT_EQ(zev::win::LocalInit(0x17, 1024), 0);
  EXPECT_EQ(zev::win::AllocShared(12), nullptr);

  const std::vector<const sim::Record*> records =
      sys().recorder().Since(0, sim::kWindowsCalls | sim::kHeapCalls);
  // One record for each of the 13 calls above. Several of them have arguments that would give 0
  // anyway, so the failed mark, and not the result, tells that the armed failure was what
  // happened.
  ASSERT_EQ(records.size(), 13U);
  for (const sim::Record* r : records) {
    EXPECT_TRUE(r->failed) << sim::Text(*r);
    EXPECT_TRUE(r->returned) << sim::Text(*r);
  }
  for (std::size_t s = 0; s < sim::kServiceCount; ++s) {
    const auto service = static_cast<Service>(s);
    // Guards the list of calls above: a service that becomes able to fail but isn't called there
    // shows up here with a count of 0.
    EXPECT_EQ(f.Calls(service), sim::CanFail(service) ? 1U : 0U) << sim::ServiceName(service);
  }
}

// ---- The shared heap ----

TEST(SharedHeap, CountsLiveBlocksAndCatchesBadFrees) {
  sim::SharedHeap heap;
  void* a = heap.Alloc(12);
  void* b = heap.Alloc(8);
  EXPECT_EQ(heap.LiveBlocks(), 2U);
  EXPECT_EQ(heap.LiveBytes(), 20U);
  // Block numbers start at 1 and follow the order of allocation.
  EXPECT_EQ(heap.BlockId(a), 1U);
  EXPECT_EQ(heap.BlockId(b), 2U);
  EXPECT_TRUE(heap.Free(a));
  EXPECT_FALSE(heap.Free(a)) << "double free";
  int foreign = 0;
  EXPECT_FALSE(heap.Free(&foreign)) << "a block that is not the heap's";
  // A bad free is refused and noted rather than fatal. The double free and the foreign pointer
  // make two violations, and neither disturbs the block that is still live.
  EXPECT_EQ(heap.Violations().size(), 2U);
  EXPECT_EQ(heap.LiveBlocks(), 1U);
  EXPECT_EQ(heap.Alloc(0), nullptr);
}

}  // namespace
