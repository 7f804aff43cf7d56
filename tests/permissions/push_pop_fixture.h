// A fixture for the permission exports: pushes and pops through the 16-bit
// call, and the rows of the Windows calls they make.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/tutor_state.h"
#include "tests/support/fixtures.h"

namespace zevtest {

class PushPopTest : public zevtest::LibraryTest {
 protected:
  zev::DWORD Push(sim::Task& task, zev::WORD watch, zev::WORD notify = 0x0040,
                  zev::WORD msg = 0x0401) {
    return Call(task, "TUTOR_PUSHPERMISSION", sim::Word{watch}, sim::Word{notify}, sim::Word{msg},
                sim::Word{7}, sim::Dword{0x00010002});
  }
  zev::DWORD Pop(sim::Task& task) { return Call(task, "TUTOR_POPPERMISSION"); }

  // The rows of installing one hook.
  Rows Install(const char* proc, const char* type, zev::HHOOK result, bool failed = false) {
    const zev::FARPROC address = sys().GetProcAddress(hInst, proc);
    return {"GetProcAddress(" + Hex4(hInst) + ", \"" + proc + "\") -> " + Far(address),
            "SetWindowsHookEx(" + std::string(type) + ", " + Far(address) + ", " + Hex4(hInst) +
                ", 0) -> " + HookHandle(result) + (failed ? " [failed]" : "")};
  }
  static std::string Unhook(zev::HHOOK h) { return "UnhookWindowsHookEx(" + Hex8(h) + ") -> 1"; }

  static Rows Join(std::initializer_list<Rows> parts) {
    Rows all;
    for (const Rows& p : parts) {
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }

  // The records on the stack, newest first, by watched window.
  static std::vector<zev::WORD> Watched() {
    std::vector<zev::WORD> out;
    for (const zev::Permission& p : zev::g_state.permissions) {
      out.push_back(p.hwndWatch);
    }
    return out;
  }
};

}  // namespace zevtest
