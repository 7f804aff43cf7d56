// A first look at the library in the simulated Windows 3.1: the load, the
// export table, every frame export called as a 16-bit program calls it, and a
// push and pop of a permission with the Windows calls they make.
#include <cstdio>
#include <string>
#include <vector>

#include "frame/export_table.h"
#include "frame/tutor_state.h"
#include "simulated/system.h"

namespace {

using sim::Dword;
using sim::Word;

void Heading(const char* text) { std::printf("\n== %s ==\n", text); }

// Prints the timeline from `mark` on and returns the new mark.
std::size_t ShowTimeline(sim::System& sys, std::size_t mark) {
  // The mask picks Windows, heap and export calls, so records of other kinds do not appear, and a
  // stretch holding only those prints the "no Windows call" line.
  const std::vector<const sim::Record*> records =
      sys.recorder().Since(mark, sim::kWindowsCalls | sim::kHeapCalls | sim::kExportCalls);
  for (const sim::Record* r : records) {
    std::printf("    %s\n", sim::TimelineLine(*r).c_str());
  }
  if (records.empty()) {
    std::printf("    (no Windows call)\n");
  }
  return sys.recorder().Mark();
}

// One export through the 16-bit call, with what the caller sees afterwards.
template <typename... A>
zev::DWORD Show(sim::System& sys, sim::Task& task, const char* name, A... args) {
  // A copy, not a reference: the call works on task.regs itself, and the comparison below needs
  // the values from before the pushes.
  const sim::Registers before = task.regs;
  const std::size_t mark = sys.recorder().Mark();
  const zev::DWORD result = sim::CallExport(task, name, args...);
  // A name the library does not export has already made CallExport throw, so the entry is used
  // without a null check.
  const zev::ExportEntry* e = zev::FindExport(name);
  std::string value = "no result";
  if (e->resultBytes == 2) {
    // Printed from the registers and not from the returned value, to show what a 16-bit caller
    // would find there.
    value = "AX = " + std::to_string(task.regs.ax);
  } else if (e->resultBytes == 4) {
    char text[40];
    // Four digits for each half make 19 characters and the NUL, well within the buffer.
    std::snprintf(text, sizeof text, "DX:AX = 0x%04X:%04X", task.regs.dx, task.regs.ax);
    value = text;
  }
  std::printf("  %s, %u argument bytes: %s\n", name, e->argBytes, value.c_str());
  // The callee removes the arguments, so SP must come back to its old value. LIBMAIN takes three
  // words and a double word, 10 bytes, and the return address adds 4: SP drops by 14 and rises by
  // 14. DS must be back too, since the thunk switched it to the library's segment.
  std::printf(
      "    SP 0x%04X before the pushes, 0x%04X after the return; DS 0x%04X, 0x%04X%s\n", before.sp,
      task.regs.sp, before.ds, task.regs.ds,
      before.sp == task.regs.sp && before.ds == task.regs.ds ? " (balanced)" : " (UNBALANCED)");
  ShowTimeline(sys, mark);
  return result;
}

}  // namespace

int main() {
  sim::System& sys = sim::System::Reset();
  sim::Task& tutor = sys.CreateTask("TUTOR");
  sim::Task& app = sys.CreateTask("APP");

  Heading("Loading ZEVEZERU");
  std::printf("  Task TUTOR (handle 0x%04X, stack 0x%04X:%04X) loads the library.\n",
              tutor.handle(), tutor.regs.ss, tutor.regs.sp);
  const zev::HINSTANCE hInst = sys.LoadLibrary(tutor, "ZEVEZERU");
  // Windows 3.1 returns an error code below 32 in place of an instance handle.
  if (hInst < 32) {
    std::printf("  The load failed: %u\n", hInst);
    return 1;
  }
  // Dereferenced only after the load has succeeded; before that there may be no library.
  const sim::Library& lib = *sys.library();
  std::printf("  Instance handle 0x%04X, code segment 0x%04X, data segment 0x%04X.\n", hInst,
              lib.codeSelector, lib.dataSelector);
  std::printf("  The entry point set up the 1024-byte local heap and called LIBMAIN:\n");
  // Mark 0 is the start of the timeline, so everything recorded during the load is shown.
  ShowTimeline(sys, 0);
  std::printf("  hInstLib is now 0x%04X; every other field of the state is 0.\n",
              zev::g_state.hInstLib);

  Heading("The export table");
  std::printf("  %-3s %-22s %-13s %-9s %-8s %s\n", "@", "name", "name table", "arg bytes", "result",
              "address");
  for (const zev::ExportEntry& e : zev::kExports) {
    // The table holds bytes: 2 becomes "16 bits" and 4 becomes "32 bits".
    const std::string result =
        e.resultBytes == 0 ? "none" : std::to_string(8 * e.resultBytes) + " bits";
    std::printf("  %-3u %-22s %-13s %-9u %-8s %s\n", e.ordinal, std::string(e.name).c_str(),
                e.table == zev::NameTable::Resident ? "resident" : "non-resident", e.argBytes,
                result.c_str(), sim::FormatFarPtr(sys.GetProcAddress(hInst, e.name)).c_str());
  }

  Heading("The frame's exports, called by task APP through the 16-bit call");
  // The same call twice shows the first unlock and then an unlock of something already unlocked.
  // The third call passes 2, not 1, to show that the argument is only tested for zero, and it
  // locks again before the permissions are tried.
  Show(sys, app, "TUTOR_LOCKKEYS", Word{0});
  std::printf("    (1: interception was active; now fUnlocked = %d)\n", zev::g_state.fUnlocked);
  Show(sys, app, "TUTOR_LOCKKEYS", Word{0});
  Show(sys, app, "TUTOR_LOCKKEYS", Word{2});
  std::printf("    (any non-zero argument locks: fUnlocked = %d)\n", zev::g_state.fUnlocked);
  // The load has already run LIBMAIN; here a task calls it like any other export, with the
  // instance, data segment, heap size and a null command line.
  Show(sys, app, "LIBMAIN", Word{hInst}, Word{lib.dataSelector}, Word{1024}, Dword{0});
  // A direct call to WEP does not unload anything, so the library can still be used below.
  Show(sys, app, "WEP", Word{1});

  Heading("A permission pushed and popped by task TUTOR");
  std::printf("  The first push installs the mouse hook, then the keyboard hook:\n");
  // Four words and a double word make 12 argument bytes. The hook handles are printed only after
  // this call, because it is the push that sets them.
  Show(sys, tutor, "TUTOR_PUSHPERMISSION", Word{0x0020}, Word{0x0040}, Word{0x0401}, Word{7},
       Dword{0});
  std::printf("    Mouse hook 0x%08X, keyboard hook 0x%08X.\n", zev::g_state.hhkMouse,
              zev::g_state.hhkKeyboard);
  std::printf("  A second push needs no hook:\n");
  Show(sys, tutor, "TUTOR_PUSHPERMISSION", Word{0x0024}, Word{0x0040}, Word{0x0402}, Word{8},
       Dword{0});
  std::printf("  Two pops; the one that empties the stack removes both hooks:\n");
  // Two pops match the two pushes above, so the second one empties the stack and the third call
  // finds nothing to pop.
  Show(sys, tutor, "TUTOR_POPPERMISSION");
  Show(sys, tutor, "TUTOR_POPPERMISSION");
  std::printf("  A pop on the empty stack returns 0 and calls nothing:\n");
  Show(sys, tutor, "TUTOR_POPPERMISSION");

  Heading("Unloading");
  // Taken just before FreeLibrary, so that only the unloading is listed.
  const std::size_t mark = sys.recorder().Mark();
  sys.FreeLibrary(tutor, hInst);
  std::printf("  FreeLibrary at the last use calls WEP through the 16-bit call:\n");
  ShowTimeline(sys, mark);
  // Counted after the unload, so a number above 0 means blocks that outlived the library.
  std::printf("  Shared-heap blocks still live: %zu.\n", sys.heap().LiveBlocks());
  return 0;
}
