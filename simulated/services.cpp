// The definitions of the Windows services the library calls (declared in
// frame/windows_services.h). Each is thin: it counts the call, decides whether
// it fails, records it on the timeline, and forwards to the system.
#include "frame/windows_services.h"

#include <initializer_list>
#include <string>

#include "simulated/exec.h"
#include "simulated/system.h"

namespace zev::win {
namespace {

using sim::Arg;
using sim::Dword;
using sim::Service;
using sim::Word;

// One call through the seam, from its start to its return.
class SeamCall {
 public:
  SeamCall(Service service, std::initializer_list<Arg> args, std::string text = {})
      : sys_(sim::System::Get()) {
    failed_ = sys_.faults().CountCall(service);
    if (!sys_.recorder().enabled()) {
      index_ = sim::Recorder::kNone;
      sys_.recorder().Deeper();
      return;
    }
    sim::Record r;
    r.kind = sim::RecordKind::Service;
    r.service = service;
    r.task = sys_.CurrentTask() != nullptr ? sys_.CurrentTask()->handle() : 0;
    r.argCount = static_cast<std::uint8_t>(args.size());
    std::copy(args.begin(), args.end(), r.args.begin());
    r.text = std::move(text);
    r.failed = failed_;
    index_ = sys_.recorder().Add(std::move(r));
    sys_.recorder().Deeper();
  }
  ~SeamCall() {
    if (!returned_) {
      sys_.recorder().Shallower();
    }
  }
  SeamCall(const SeamCall&) = delete;
  SeamCall& operator=(const SeamCall&) = delete;

  bool failed() const { return failed_; }
  sim::System& sys() { return sys_; }
  void SetOutput(std::string output) {
    if (sim::Record* r = sys_.recorder().At(index_)) {
      r->output = std::move(output);
    }
  }
  // The type of the hook a handle names, which says what the call's wParam
  // and lParam are.
  void SetHookType(HHOOK hhk) {
    sim::Record* r = sys_.recorder().At(index_);
    const sim::Hook* hook = sys_.hooks().Find(hhk);
    if (r != nullptr && hook != nullptr) {
      r->hookType = hook->type;
    }
  }

  template <typename T>
  T Return(T result) {
    sys_.recorder().Shallower();
    returned_ = true;
    if (sim::Record* r = sys_.recorder().At(index_)) {
      r->result = static_cast<DWORD>(result) & (sizeof(T) == 2 ? 0xFFFFU : 0xFFFFFFFFU);
      r->returned = true;
    }
    return result;
  }

 private:
  sim::System& sys_;
  std::size_t index_ = 0;
  bool failed_ = false;
  bool returned_ = false;
};

// The lesson text as the receiver will see it, for the timeline.
std::string TextAt(sim::System& sys, LPARAM pointer) {
  const FarView view = sys.memory().Resolve(static_cast<FARPTR>(pointer));
  if (view.data == nullptr) {
    return {};
  }
  std::size_t n = 0;
  while (n < view.size && view.data[n] != '\0') {
    ++n;
  }
  return {view.data, n};
}

}  // namespace

FARPROC GetProcAddress(HINSTANCE hInstance, const char* procName) {
  SeamCall call(Service::GetProcAddress, {Word{hInstance}}, procName);
  if (call.failed()) {
    return call.Return<FARPROC>(0);
  }
  return call.Return(call.sys().GetProcAddress(hInstance, procName));
}

HHOOK SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE hInstance, HTASK hTask) {
  SeamCall call(Service::SetWindowsHookEx,
                {Word{static_cast<WORD>(idHook)}, Dword{proc}, Word{hInstance}, Word{hTask}});
  if (call.failed()) {
    return call.Return<HHOOK>(0);
  }
  return call.Return(call.sys().SetWindowsHookEx(idHook, proc, hInstance, hTask));
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  SeamCall call(Service::UnhookWindowsHookEx, {Dword{hhk}});
  if (call.failed()) {
    // Windows refuses only a handle that names no installed hook: the refusal
    // is made true by taking the hook out first, as if it had gone already.
    call.sys().hooks().Remove(hhk);
    return call.Return<BOOL>(0);
  }
  return call.Return(call.sys().UnhookWindowsHookEx(hhk));
}

LRESULT CallNextHookEx(HHOOK hhk, INT16 code, WPARAM wParam, HOOKPARAM lParam) {
  SeamCall call(Service::CallNextHookEx, {Dword{hhk}, Word{static_cast<WORD>(code)}, Word{wParam},
                                          Dword{static_cast<DWORD>(lParam)}});
  call.SetHookType(hhk);
  if (call.failed()) {
    return call.Return<LRESULT>(0);
  }
  return call.Return(call.sys().CallNextHookEx(hhk, code, wParam, lParam));
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  SeamCall call(Service::PostMessage,
                {Word{hwnd}, Word{msg}, Word{wParam}, Dword{static_cast<DWORD>(lParam)}});
  if (call.failed()) {
    return call.Return<BOOL>(0);
  }
  return call.Return(call.sys().PostMessage(hwnd, msg, wParam, lParam));
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, HOOKPARAM lParamText) {
  SeamCall call(Service::SendMessage,
                {Word{hwnd}, Word{msg}, Word{wParam}, Dword{static_cast<DWORD>(lParamText)}},
                TextAt(sim::System::Get(), lParamText));
  if (call.failed()) {
    return call.Return<LRESULT>(0);
  }
  return call.Return(call.sys().SendMessage(hwnd, msg, wParam, lParamText));
}

HWND GetParent(HWND hwnd) {
  SeamCall call(Service::GetParent, {Word{hwnd}});
  if (call.failed()) {
    return call.Return<HWND>(0);
  }
  return call.Return(call.sys().GetParent(hwnd));
}

HWND GetActiveWindow() {
  SeamCall call(Service::GetActiveWindow, {});
  if (call.failed()) {
    return call.Return<HWND>(0);
  }
  return call.Return(call.sys().GetActiveWindow());
}

BOOL IsWindow(HWND hwnd) {
  SeamCall call(Service::IsWindow, {Word{hwnd}});
  if (call.failed()) {
    return call.Return<BOOL>(0);
  }
  return call.Return(call.sys().IsWindow(hwnd));
}

INT16 wsprintf(char* buffer, const char* format, LPSTR text) {
  SeamCall call(Service::wsprintf, {Dword{text}}, format);
  if (call.failed()) {
    buffer[0] = '\0';
    return call.Return<INT16>(0);
  }
  const INT16 count = sim::Wsprintf(call.sys().memory(), buffer, format, text);
  call.SetOutput(buffer);
  return call.Return(count);
}

UINT WinExec(const char* cmdLine, UINT show) {
  SeamCall call(Service::WinExec, {Word{show}}, cmdLine);
  if (call.failed()) {
    return call.Return<UINT>(sim::kWinExecFailure);
  }
  return call.Return(call.sys().WinExec(cmdLine, show));
}

BOOL LocalInit(WORD dataSegment, WORD heapBytes) {
  SeamCall call(Service::LocalInit, {Word{dataSegment}, Word{heapBytes}});
  if (call.failed()) {
    return call.Return<BOOL>(0);
  }
  return call.Return(call.sys().LocalInit(dataSegment, heapBytes));
}

void* AllocShared(std::size_t bytes) noexcept {
  try {
    SeamCall call(Service::AllocShared, {Dword{static_cast<DWORD>(bytes)}});
    if (call.failed()) {
      call.Return<DWORD>(0);
      return nullptr;
    }
    void* block = call.sys().heap().Alloc(bytes);
    call.Return(static_cast<DWORD>(call.sys().heap().BlockId(block)));
    return block;
  } catch (...) {
    return nullptr;
  }
}

void FreeShared(void* block) noexcept {
  if (block == nullptr) {
    return;
  }
  try {
    sim::System& sys = sim::System::Get();
    SeamCall call(Service::FreeShared, {Dword{static_cast<DWORD>(sys.heap().BlockId(block))}});
    sys.heap().Free(block);
    call.Return<DWORD>(0);
  } catch (...) {  // NOLINT(bugprone-empty-catch): nothing may escape a free
  }
}

// One task runs at a time and none is preempted, so the writers need no lock
// and the hook procedures' lookups no reader sections; none of this is a
// Windows call, and none is recorded.
bool LockWriters() noexcept { return true; }
void UnlockWriters() noexcept {}
void EnterReader() noexcept {}
void LeaveReader() noexcept {}

namespace {

// Notes a read of task memory beside the timeline.
void NoteRead(sim::System& sys, sim::ReadKind kind, FARPTR pointer, bool readable, DWORD value) {
  sim::Read read;
  read.kind = kind;
  read.task = sys.CurrentTask() != nullptr ? sys.CurrentTask()->handle() : 0;
  read.pointer = pointer;
  read.readable = readable;
  read.value = value;
  sys.recorder().AddRead(read);
}

}  // namespace

FarView ResolveFar(FARPTR pointer) noexcept {
  try {
    sim::System& sys = sim::System::Get();
    const FarView view = sys.memory().Resolve(pointer);
    NoteRead(sys, sim::ReadKind::ResolveFar, pointer, view.data != nullptr,
             static_cast<DWORD>(view.size));
    return view;
  } catch (...) {
    return {nullptr, 0, false};
  }
}

bool MouseHookWindow(HOOKPARAM lParam, HWND& hwnd) noexcept {
  try {
    sim::System& sys = sim::System::Get();
    const auto pointer = static_cast<FARPTR>(lParam);
    const bool readable = MouseHookWindow16(sys.memory().Resolve(pointer), hwnd);
    NoteRead(sys, sim::ReadKind::MouseHookWindow, pointer, readable, readable ? hwnd : 0);
    return readable;
  } catch (...) {
    return false;
  }
}

}  // namespace zev::win
