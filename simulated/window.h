// Windows: 16-bit handles, the parent chain, the owning task, a window
// procedure, and the active window.
//
// A new window gets the lowest free handle value from 0x0020 up in steps of 4
// (or one the test asks for), so a destroyed window's value is given again to
// a later window, as Windows does. Destroying a window destroys its children
// first. The active window is per system: a top-level window, or 0. The
// top-level windows stand in an order, the topmost first: a new one goes on
// top, and so does one that is activated; when the active window goes, the
// next one below it becomes active, as Windows activates another window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/win_types.h"
#include "simulated/callconv.h"

namespace sim {

using zev::HWND;

struct Window {
  HWND hwnd;
  HWND parent;  // 0 for a top-level window
  zev::HTASK task;
  FARPROC wndProc;  // 0: the system's default, which replies 0
  std::string name;
};

class WindowTable {
 public:
  static constexpr HWND kFirstHandle = 0x0020;
  static constexpr HWND kHandleStep = 4;

  // `handle` 0 takes the lowest free value; a value that is taken or not a
  // valid handle is a std::invalid_argument.
  HWND Create(zev::HTASK task, HWND parent, FARPROC wndProc, std::string name, HWND handle);
  // The window and everything below it, children before parents, in the
  // order they go.
  std::vector<HWND> Subtree(HWND hwnd) const;
  void Erase(HWND hwnd);

  const Window* Find(HWND hwnd) const;
  HWND TopLevelOf(HWND hwnd) const;  // 0 for no window
  std::vector<HWND> OwnedBy(zev::HTASK task) const;
  const std::map<HWND, Window>& all() const { return windows_; }

  // The top-level window of `hwnd` goes on top of the others.
  void Raise(HWND hwnd);
  // The top-level window next below `hwnd`'s that is not in `going`; 0 for none.
  HWND NextBelow(HWND hwnd, const std::vector<HWND>& going) const;

 private:
  std::map<HWND, Window> windows_;
  std::map<HWND, std::set<HWND>> children_;  // of each window that has any
  std::vector<HWND> zOrder_;                 // the top-level windows, topmost first
  // No handle of the steps from kFirstHandle below this one is free: the
  // search for the lowest free handle starts here, so that making many
  // windows does not walk the taken ones each time.
  HWND lowestFree_ = kFirstHandle;
};

// Another program's window procedure.
using WndProcFn = std::function<zev::LRESULT(Task& running, HWND hwnd, zev::UINT msg,
                                             zev::WPARAM wParam, zev::LPARAM lParam)>;
FARPROC RegisterWndProc(Owner owner, std::string name, WndProcFn fn);

}  // namespace sim
