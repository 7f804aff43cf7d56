// The hook chains, one per hook type.
//
// A hook watches the input of one task (installed with that task's handle)
// or of every task (task 0: system-wide). The input of a task goes first
// through the hooks installed for that task, newest first, then through the
// system-wide hooks, newest first; a hook installed for another task never
// sees it. CallNextHookEx goes on from the given hook along that same order,
// or returns 0 at its end (or for a handle that names no installed hook).
//
// Hook handles are 32-bit values whose low word is 0 (so that a handle cut to
// 16 bits reads as "no hook"): n << 16 for n from 1 to 65535, counting on
// from the last one handed out and skipping every value an installed hook
// holds, so that a handle names exactly one installed hook. With all 65535
// values held, no hook can be installed.
//
// The system calls a chain in the context of the task that takes the input:
// that task becomes current and each hook procedure is reached by a far call
// on its stack.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/win_types.h"
#include "simulated/callconv.h"
#include "simulated/memory.h"

namespace sim {

using zev::HHOOK;
using zev::INT16;
using zev::LPARAM;
using zev::LRESULT;
using zev::WPARAM;

struct Hook {
  HHOOK handle;
  INT16 type;
  FARPROC proc;
  zev::HINSTANCE instance;  // the module the procedure belongs to
  zev::HTASK task;          // the task whose input it watches; 0: every task's
};

class HookTable {
 public:
  static constexpr std::uint32_t kHandleValues = 0xFFFF;

  // Places a hook at the head of its chain and returns its handle; 0 when
  // every handle value is held by an installed hook.
  HHOOK Insert(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task);
  bool Remove(HHOOK handle);
  // The hooks whose procedures belong to `instance`, and those that watch
  // the input of `task`: what goes when a program ends.
  void RemoveAllOf(zev::HINSTANCE instance, zev::HTASK task);

  const Hook* Find(HHOOK handle) const;
  // The first hook the input of `task` reaches; nullptr when none.
  const Hook* First(INT16 type, zev::HTASK task) const;
  // The hook after `handle` for the input it watches; nullptr at the end or
  // when `handle` names no installed hook.
  const Hook* Next(HHOOK handle) const;
  // Every installed hook of `type`, the newest first.
  std::vector<Hook> Chain(INT16 type) const;
  std::size_t Installed() const { return hooks_.size(); }

  static bool IsKnownType(INT16 type) { return type == zev::WH_MOUSE || type == zev::WH_KEYBOARD; }

 private:
  // From the newest hook at index `from` down, the first of `type` that
  // watches `task` (0: the system-wide ones); nullptr when none.
  const Hook* NewestFrom(std::size_t from, INT16 type, zev::HTASK task) const;
  std::size_t IndexOf(HHOOK handle) const;  // hooks_.size() when not installed

  std::vector<Hook> hooks_;  // every type, the oldest first
  std::bitset<kHandleValues + 1> held_;
  std::uint32_t last_ = 0;  // the value of the last handle handed out
};

// Another program's hook procedure.
using HookFn = std::function<LRESULT(Task& running, INT16 code, WPARAM wParam, LPARAM lParam)>;
FARPROC RegisterHookProc(Owner owner, std::string name, HookFn fn);

}  // namespace sim
