/*
 * Keeps the hooks of all types in one vector ordered by age and finds the next member of a chain
 * by searching it backwards, so there are no links to maintain. The System services build on it:
 * input enters at CallHooks, which calls only the first procedure, and the rest of the chain runs
 * only when a procedure calls CallNextHookEx. What the first procedure returns is the result for
 * the whole chain.
 */
#include "simulated/hooks.h"

#include <algorithm>
#include <stdexcept>

#include "simulated/system.h"

namespace sim {

HHOOK HookTable::Insert(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task) {
  for (std::uint32_t tried = 0; tried < kHandleValues; ++tried) {
    // Steps through 1 to 65535 and wraps: 65535 % 65535 + 1 is 1. The value 0 never comes up, so
    // it stays free to mean failure.
    last_ = last_ % kHandleValues + 1;
    if (!held_[last_]) {
      held_[last_] = true;
      const HHOOK handle = last_ << 16U;
      hooks_.push_back(Hook{handle, type, proc, instance, task});
      return handle;
    }
  }
  return 0;
}

bool HookTable::Remove(HHOOK handle) {
  const std::size_t i = IndexOf(handle);
  if (i == hooks_.size()) {
    return false;
  }
  held_[handle >> 16U] = false;
  hooks_.erase(hooks_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

void HookTable::RemoveAllOf(zev::HINSTANCE instance, zev::HTASK task) {
  std::erase_if(hooks_, [&](const Hook& h) {
    // Task 0 marks the system-wide hooks, so without the test for 0 a call with task 0 would
    // remove all of them.
    const bool gone = h.instance == instance || (task != 0 && h.task == task);
    if (gone) {
      held_[h.handle >> 16U] = false;
    }
    return gone;
  });
}

std::size_t HookTable::IndexOf(HHOOK handle) const {
  // The low word is tested as well because 0x00030001 shifts down to the same 3 as the valid
  // handle 0x00030000.
  if ((handle & 0xFFFFU) != 0 || !held_[handle >> 16U]) {
    return hooks_.size();
  }
  const auto it =
      std::find_if(hooks_.begin(), hooks_.end(), [&](const Hook& h) { return h.handle == handle; });
  return static_cast<std::size_t>(it - hooks_.begin());
}

const Hook* HookTable::Find(HHOOK handle) const {
  const std::size_t i = IndexOf(handle);
  return i == hooks_.size() ? nullptr : &hooks_[i];
}

const Hook* HookTable::NewestFrom(std::size_t from, INT16 type, zev::HTASK task) const {
  // The test comes before the decrement, so the search starts at from - 1 and ends at index 0.
  // Next relies on this to pass over the hook it starts from.
  for (std::size_t i = from; i-- > 0;) {
    if (hooks_[i].type == type && hooks_[i].task == task) {
      return &hooks_[i];
    }
  }
  return nullptr;
}

const Hook* HookTable::First(INT16 type, zev::HTASK task) const {
  const Hook* own = task == 0 ? nullptr : NewestFrom(hooks_.size(), type, task);
  return own != nullptr ? own : NewestFrom(hooks_.size(), type, 0);
}

const Hook* HookTable::Next(HHOOK handle) const {
  const std::size_t i = IndexOf(handle);
  if (i == hooks_.size()) {
    return nullptr;
  }
  const Hook& hook = hooks_[i];
  if (hook.task == 0) {
    return NewestFrom(i, hook.type, 0);
  }
  const Hook* own = NewestFrom(i, hook.type, hook.task);
  // Once the task's own hooks run out, the search restarts at the newest system-wide hook,
  // whatever its age. With system-wide hooks at 0 and 2 and an own hook at 1, the order is 1, 2,
  // 0.
  return own != nullptr ? own : NewestFrom(hooks_.size(), hook.type, 0);
}

std::vector<Hook> HookTable::Chain(INT16 type) const {
  std::vector<Hook> chain;
  for (auto it = hooks_.rbegin(); it != hooks_.rend(); ++it) {
    if (it->type == type) {
      chain.push_back(*it);
    }
  }
  return chain;
}

FARPROC RegisterHookProc(Owner owner, std::string name, HookFn fn) {
  return RegisterProc(owner, std::move(name),
                      std::function<LRESULT(Task&, INT16, WPARAM, LPARAM)>(std::move(fn)));
}

// ---- The hook services, as Windows gives them to every program -------------

HHOOK System::SetWindowsHookEx(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task) {
  if (!HookTable::IsKnownType(type) || !IsCode(proc) || (task != 0 && FindTask(task) == nullptr)) {
    return 0;
  }
  return hooks_.Insert(type, proc, instance, task);
}

zev::BOOL System::UnhookWindowsHookEx(HHOOK hhk) { return hooks_.Remove(hhk) ? 1 : 0; }

namespace {

// A hook procedure is reached by a far call on the stack of the task taking
// the input.
LRESULT CallHook(Task& in, const Hook& hook, INT16 code, WPARAM wParam, LPARAM lParam) {
  const std::array<Arg, 3> args{Word{static_cast<WORD>(code)}, Word{wParam},
                                Dword{static_cast<DWORD>(lParam)}};
  return static_cast<LRESULT>(CallFar(in, hook.proc, args, Caller::Windows));
}

}  // namespace

LRESULT System::CallNextHookEx(HHOOK hhk, INT16 code, WPARAM wParam, LPARAM lParam) {
  const Hook* next = hooks_.Next(hhk);
  if (next == nullptr) {
    return 0;
  }
  if (current_ == nullptr) {
    throw std::logic_error("CallNextHookEx outside any task");
  }
  const Hook copy = *next;  // the chain may change while the procedure runs
  return CallHook(*current_, copy, code, wParam, lParam);
}

LRESULT System::CallHooks(Task& in, INT16 type, INT16 code, WPARAM wParam, LPARAM lParam) {
  const Hook* first = hooks_.First(type, in.handle());
  if (first == nullptr) {
    return 0;
  }
  const Hook copy = *first;
  return CallHook(in, copy, code, wParam, lParam);
}

}  // namespace sim
