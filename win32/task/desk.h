// The task program's windows and everything they receive.
//
// Every message that reaches one of its windows and that a Windows 3.1
// program would see from the library's side is reported as an event:
//   recv HWND MSG WPARAM LPARAM posted|sent|input
// Input is watched on its way through the hooks as well: a mouse and a
// keyboard hook of this thread sit in front of the library's system-wide
// ones, hand every message on to them and report what they decided:
//   input mouse|key HWND MSG WPARAM swallowed|passed
// Handles are reported cut to the 16 bits the library keeps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "library.h"
#include "link.h"

namespace zevtask {

// A program instance (DURIZUZ.EXE) answers lesson requests as the tutor
// program does: it copies each text and replies. In between, while the
// caller waits in SendMessage, it does what the runner asks (`serve`).
struct ProgramRole {
  std::uint32_t reply = 1;
  std::function<void()> serve;
  bool ending = false;  // it quits once the request it handles has its reply
};

class Desk {
 public:
  Desk(Link& link, Library& library);

  // Installs the watching hooks of this thread; false when that failed.
  bool Start();

  // A top-level window of the script. Its procedure replies `reply` to every
  // message sent to it from WM_USER up.
  HWND Create(int x, int y, int width, int height, std::uint32_t reply, const std::string& title);
  // A child window: the `slot`-th of `slots` places in the parent's client
  // area below the rows the parent keeps for itself, at most three to a row,
  // so that no two children cover each other.
  HWND CreateChild(HWND parent, int slot, int slots, std::uint32_t reply, const std::string& title);
  // The program's one window, which takes lesson requests; `serve` runs
  // while it handles one.
  HWND CreateProgramWindow(int x, int y, int width, int height, std::uint32_t reply, int show,
                           std::function<void()> serve);

  // The program quits as soon as the request it handles has its reply.
  void EndAfterRequest() { program_.ending = true; }
  bool Ending() const { return program_.ending; }
  bool Serving() const { return serving_ > 0; }

  // Destroys a window: one of this thread's at once, another task's by
  // asking its thread (which handles sent messages even while it waits in a
  // SendMessage of its own).
  bool Destroy(HWND hwnd) const;

  // Runs every message waiting for this thread, each counted as activity.
  // Posted messages wait while it is held or handles a lesson request,
  // unless `pumped`: its message loop runs once, there and then.
  void Drain(bool pumped = false);

  // A busy program: its message loop takes no posted message (input and
  // sent messages it still takes, where Windows hands them over).
  void Hold(bool held) { held_ = held; }
  bool Held() const { return held_; }
  // A program that peeks at each input message (PM_NOREMOVE, so the hooks
  // see HC_NOREMOVE) before it takes it.
  void PeekFirst() { peeksFirst_ = true; }

  // Where a click at the window lands: in its client area (above any child)
  // or on its caption. `variant` picks one of two points a few pixels apart,
  // so that two clicks in a row are never taken for a double-click.
  bool Point(HWND hwnd, bool nonClient, int variant, POINT& at) const;

  // Makes the window's top-level window the foreground and active window with
  // the focus; returns its X window.
  std::uintptr_t Activate(HWND hwnd);
  // Leaves no window active.
  void Deactivate();

  // Releases a mouse button that is up, at a point of the screen: input
  // that Win32 takes like a real release (the X server releases only what
  // is down). `button` is 0, 1 or 2: left, right, middle.
  bool Lift(POINT at, int button) const;
  // A key event through Win32's own input, for the active window: a
  // key-down of a key that is down is an autorepeat, as a keyboard sends
  // them, and a key-up of a key that is up is one no X server makes.
  static bool Type(WORD vk, bool up);

  // Events reported and messages handled since the last call.
  unsigned TakeActivity();

  // The procedure of every window of the script (public for the class).
  LRESULT Procedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT WatchMouse(int code, WPARAM wParam, LPARAM lParam);
  LRESULT WatchKeys(int code, WPARAM wParam, LPARAM lParam);

 private:
  void Report(const std::string& text);
  // Takes the next input message, peeking at it first if the program does.
  bool TakeInput(MSG& msg) const;

  Link& link_;
  Library& library_;
  HWND programWindow_ = nullptr;
  ProgramRole program_;
  const MSG* dispatching_ = nullptr;  // the queued message being dispatched
  std::string_view dispatchedAs_;
  unsigned activity_ = 0;
  unsigned serving_ = 0;  // lesson requests being handled, one inside another
  bool held_ = false;
  bool peeksFirst_ = false;
  UINT destroyMessage_ = 0;  // "destroy this window", from another task program
};

// The X window of a Wine top-level window; 0 when there is none.
std::uintptr_t XWindowOf(HWND hwnd);

}  // namespace zevtask
