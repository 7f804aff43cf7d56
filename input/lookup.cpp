#include "input/lookup.h"

#include "frame/tutor_state.h"
#include "frame/windows_services.h"

namespace zev {

BOOL NotifyIfWatched(HWND window) {
  for (HWND w = window; w != 0; w = win::GetParent(w)) {
    if (const Permission* p = g_state.watched.Newest(w); p != nullptr) {
      win::PostMessage(p->hwndNotify, p->msg, p->wParam, p->lParam);
      return 1;
    }
  }
  return 0;
}

}  // namespace zev
