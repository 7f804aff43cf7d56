// The reference model's Windows (tests/model/model.h) over the bare Windows
// of bare_windows.h, so that the benchmarks can measure the model's literal
// algorithms beside the library on the same services.
//
// Every service goes to the bare one of frame/windows_services.h, which
// counts it as it counts the library's. The shared heap is the exception: the
// model allocates its records and nodes itself (operator new) and only asks
// whether it may, so the answer counts the block as the bare heap would and
// takes nothing; each block is then one host allocation, as it is for the
// library. Being virtual, each service costs the model an indirect call more
// than the library pays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tests/model/model.h"

namespace bare {

class ModelWindows final : public model::Windows {
 public:
  zev::FARPROC GetProcAddress(zev::HINSTANCE instance, std::string_view name) override;
  zev::HHOOK SetWindowsHookEx(zev::INT16 idHook, zev::FARPROC proc, zev::HINSTANCE instance,
                              zev::HTASK task) override;
  zev::BOOL UnhookWindowsHookEx(zev::HHOOK hook) override;
  zev::LRESULT CallNextHookEx(zev::HHOOK hook, zev::INT16 code, zev::WPARAM wParam,
                              zev::LPARAM lParam) override;
  zev::BOOL PostMessage(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                        zev::LPARAM lParam) override;
  zev::LRESULT SendMessage(zev::HWND hwnd, zev::UINT msg, zev::WPARAM wParam,
                           zev::LPARAM lParam) override;
  zev::HWND GetParent(zev::HWND hwnd) override;
  zev::HWND GetActiveWindow() override;
  zev::BOOL IsWindow(zev::HWND hwnd) override;
  zev::INT16 wsprintf(std::string_view format, zev::LPSTR text, std::string& buffer) override;
  zev::UINT WinExec(std::string_view commandLine, zev::UINT show) override;

  zev::BOOL LocalInit(zev::WORD dataSegment, zev::WORD bytes) override;
  bool AllocShared(std::size_t bytes) override;
  void FreeShared() override;

  std::optional<std::string> CallerMemory(zev::LPSTR text) override;
  void CallerMemoryRewritten(zev::LPSTR text, std::string_view bytes) override;
  std::optional<zev::HWND> MouseHookWindow(zev::LPARAM lParam) override;
};

}  // namespace bare
