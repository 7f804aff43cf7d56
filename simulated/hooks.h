// The system-wide hook chains, one per hook type.
//
// A new hook goes to the head of its chain. Hook handles are 32-bit values
// whose low word is 0, so that a handle cut to 16 bits reads as "no hook".
// The system calls a chain in the context of the task that takes the input:
// that task becomes current and each hook procedure is reached by a far call
// on its stack. CallNextHookEx calls the hook after the given one, or returns
// 0 at the end of the chain (or for a handle that is in no chain).
#pragma once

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
  zev::HTASK task;          // 0: system-wide
};

class HookTable {
 public:
  // Places a hook at the head of its chain and returns its handle.
  HHOOK Insert(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task);
  bool Remove(HHOOK handle);
  void RemoveAllOf(zev::HINSTANCE instance);

  const Hook* Find(HHOOK handle) const;
  // The hook after `handle` in its chain; nullptr at the end or when unknown.
  const Hook* After(HHOOK handle) const;
  const Hook* Head(INT16 type) const;
  // Head first.
  const std::vector<Hook>& Chain(INT16 type) const;

  static bool IsKnownType(INT16 type) { return type == zev::WH_MOUSE || type == zev::WH_KEYBOARD; }

 private:
  std::vector<Hook>& ChainOf(INT16 type);
  std::vector<Hook> mouse_;
  std::vector<Hook> keyboard_;
  std::uint32_t installed_ = 0;
};

// Another program's hook procedure.
using HookFn = std::function<LRESULT(Task& running, INT16 code, WPARAM wParam, LPARAM lParam)>;
FARPROC RegisterHookProc(Owner owner, std::string name, HookFn fn);

}  // namespace sim
