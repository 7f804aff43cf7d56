#include "simulated/system.h"

namespace sim {

zev::BOOL System::IsWindow(zev::HWND /*hwnd*/) const { return 0; }
zev::HWND System::GetParent(zev::HWND /*hwnd*/) const { return 0; }
zev::HWND System::GetActiveWindow() const { return 0; }
zev::BOOL System::PostMessage(zev::HWND /*hwnd*/, zev::UINT /*msg*/, WPARAM /*wParam*/,
                              LPARAM /*lParam*/) {
  return 0;
}
LRESULT System::SendMessage(zev::HWND /*hwnd*/, zev::UINT /*msg*/, WPARAM /*wParam*/,
                            LPARAM /*lParam*/) {
  return 0;
}

}  // namespace sim
