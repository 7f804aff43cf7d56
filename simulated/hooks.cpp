#include "simulated/hooks.h"

#include <algorithm>
#include <stdexcept>

#include "simulated/system.h"

namespace sim {

HHOOK HookTable::Insert(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task) {
  std::vector<Hook>& chain = ChainOf(type);
  ++installed_;
  if ((installed_ & 0xFFFFU) == 0) {
    installed_ = 1;  // after 65535 installs, handles begin again at 0x00010000
  }
  const HHOOK handle = installed_ << 16U;
  chain.insert(chain.begin(), Hook{handle, type, proc, instance, task});
  return handle;
}

bool HookTable::Remove(HHOOK handle) {
  for (std::vector<Hook>* chain : {&mouse_, &keyboard_}) {
    const auto it = std::find_if(chain->begin(), chain->end(),
                                 [&](const Hook& h) { return h.handle == handle; });
    if (it != chain->end()) {
      chain->erase(it);
      return true;
    }
  }
  return false;
}

void HookTable::RemoveAllOf(zev::HINSTANCE instance) {
  for (std::vector<Hook>* chain : {&mouse_, &keyboard_}) {
    std::erase_if(*chain, [&](const Hook& h) { return h.instance == instance; });
  }
}

const Hook* HookTable::Find(HHOOK handle) const {
  for (const std::vector<Hook>* chain : {&mouse_, &keyboard_}) {
    for (const Hook& h : *chain) {
      if (h.handle == handle) {
        return &h;
      }
    }
  }
  return nullptr;
}

const Hook* HookTable::After(HHOOK handle) const {
  for (const std::vector<Hook>* chain : {&mouse_, &keyboard_}) {
    for (std::size_t i = 0; i < chain->size(); ++i) {
      if ((*chain)[i].handle == handle) {
        return i + 1 < chain->size() ? &(*chain)[i + 1] : nullptr;
      }
    }
  }
  return nullptr;
}

const Hook* HookTable::Head(INT16 type) const {
  const std::vector<Hook>& chain = Chain(type);
  return chain.empty() ? nullptr : &chain.front();
}

const std::vector<Hook>& HookTable::Chain(INT16 type) const {
  return const_cast<HookTable*>(this)->ChainOf(type);
}

std::vector<Hook>& HookTable::ChainOf(INT16 type) {
  if (type == zev::WH_MOUSE) {
    return mouse_;
  }
  if (type == zev::WH_KEYBOARD) {
    return keyboard_;
  }
  throw std::invalid_argument("no chain for hook type " + std::to_string(type));
}

FARPROC RegisterHookProc(Owner owner, std::string name, HookFn fn) {
  return RegisterProc(owner, std::move(name),
                      std::function<LRESULT(Task&, INT16, WPARAM, LPARAM)>(std::move(fn)));
}

// ---- The hook services, as Windows gives them to every program -------------

HHOOK System::SetWindowsHookEx(INT16 type, FARPROC proc, zev::HINSTANCE instance, zev::HTASK task) {
  if (!HookTable::IsKnownType(type) || !IsCode(proc)) {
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
  const Hook* next = hooks_.After(hhk);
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
  const Hook* head = hooks_.Head(type);
  if (head == nullptr) {
    return 0;
  }
  const Hook copy = *head;
  return CallHook(in, copy, code, wParam, lParam);
}

}  // namespace sim
