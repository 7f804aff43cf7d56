// The model's Windows in a differential run: a replay of what the library did.
//
// The model is given the export invocations the library received, one at a
// time. Each service the model then calls is compared with the next service
// the library called in the same invocation: a different name, different
// arguments, a call the library did not make or a call the library made and
// the model did not, is a divergence. The model's answer is the library's
// recorded result. Where the library's service ran other exports meanwhile
// (the tutor handling a SendMessage, a hook further down the chain), those
// are replayed into the model, in order, before the service returns.
//
// Allocations are matched apart from the services: the model's allocations in
// an invocation take, in order, the success or failure of the library's
// AllocShared calls in that invocation, and both must allocate and free as
// many blocks. Where in the sequence of services an allocation falls is not
// compared, since a stack may allocate its nodes at other moments than the
// model's chain does; which blocks come and go is compared through the state.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/model/trace.h"

namespace model {

class Replay final : public Windows {
 public:
  // The model is attached once it exists (it needs its Windows first).
  void Attach(Library& library) { library_ = &library; }

  // Runs one recorded export invocation into the model and compares its
  // result, its services and its allocations. Divergences accumulate.
  void Run(const Event& invocation);

  // While granting (for setting up a long stack on both sides without a
  // recording), every allocation the model asks for is given and nothing is
  // compared; a service it calls meanwhile is a divergence.
  void SetGranting(bool on) { granting_ = on; }

  const std::vector<std::string>& Divergences() const { return divergences_; }
  void ClearDivergences() { divergences_.clear(); }

  // How much was compared, for the figures of a run.
  std::size_t ServicesCompared() const { return servicesCompared_; }
  std::size_t InvocationsReplayed() const { return invocationsReplayed_; }

  FARPROC GetProcAddress(HINSTANCE instance, std::string_view name) override;
  HHOOK SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE instance, HTASK task) override;
  BOOL UnhookWindowsHookEx(HHOOK hook) override;
  LRESULT CallNextHookEx(HHOOK hook, INT16 code, WPARAM wParam, LPARAM lParam) override;
  BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  HWND GetParent(HWND hwnd) override;
  HWND GetActiveWindow() override;
  BOOL IsWindow(HWND hwnd) override;
  INT16 wsprintf(std::string_view format, LPSTR text, std::string& buffer) override;
  UINT WinExec(std::string_view commandLine, UINT show) override;
  BOOL LocalInit(WORD dataSegment, WORD bytes) override;
  bool AllocShared(std::size_t bytes) override;
  void FreeShared() override;
  std::optional<std::string> CallerMemory(LPSTR text) override;
  void CallerMemoryRewritten(LPSTR text, std::string_view bytes) override;
  std::optional<HWND> MouseHookWindow(LPARAM lParam) override;

 private:
  struct Frame {
    const Event* invocation;
    std::string path;  // "TUTOR_RUNLESSON(0x10000) > SendMessage(...) > ..."
    std::vector<const Event*> services;
    std::size_t nextService = 0;
    std::vector<bool> allocations;  // the library's AllocShared results, in order
    std::size_t nextAllocation = 0;
    std::string lesson;  // the text as the model rewrote it, up to its NUL
    std::size_t libraryFrees = 0;
    std::size_t modelFrees = 0;
    bool diverged = false;
  };

  void RunWithin(const Event& invocation, const std::string& within);
  // Compares the model's call with the library's next one and answers it.
  DWORD Answer(Event call, const Event** matched = nullptr);
  void Diverge(Frame& frame, const std::string& what);

  Library* library_ = nullptr;
  std::deque<Frame> frames_;  // references stay valid as it grows
  std::vector<std::string> divergences_;
  std::size_t servicesCompared_ = 0;
  std::size_t invocationsReplayed_ = 0;
  bool granting_ = false;
};

}  // namespace model
