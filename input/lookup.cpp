#include "input/lookup.h"

#include "frame/sections.h"
#include "frame/sync.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"

namespace zev {

// The record found is copied inside the reader section and posted after it:
// a pop in another process may free it at any moment, and its block keeps
// what it held only until the lookups under way have left. Where a link may
// name anything until it is resolved (frame/link.h), the record must also
// watch the window it was found for; one that does not is no record of the
// stack, and the input passes on.
BOOL NotifyIfWatched(HWND window) {
  ReaderSection reading;
  for (HWND w = window; w != 0; w = win::GetParent(w)) {
    if (const Permission* p = g_state.watched.Newest(w); p != nullptr) {
      sync::Read(p, sizeof(Permission));
      if (kLinksChecked && p->hwndWatch != w) {
        return 0;
      }
      const HWND notify = p->hwndNotify;
      const UINT msg = p->msg;
      const WPARAM wParam = p->wParam;
      const LPARAM lParam = p->lParam;
      reading.Leave();
      win::PostMessage(notify, msg, wParam, lParam);
      return 1;
    }
  }
  return 0;
}

}  // namespace zev
