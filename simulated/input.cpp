/*
 * Turns mouse and keyboard actions into messages, runs each through the hooks of the task that
 * takes it, and delivers those that no hook swallowed. Click and DoubleClick are built from single
 * mouse messages. MouseMessage deals with activation first, and MouseThroughHooks then takes one
 * message through record, hooks, verdict and delivery. Key follows the same path for keystrokes,
 * with Keyboard remembering ALT and CTRL between calls, so keystrokes must be given in the order
 * they happen.
 */
#include "simulated/input.h"

#include <stdexcept>

#include "simulated/system.h"

namespace sim {
namespace {

// Both arrays are indexed by the value of Button, so their order must stay left, right, middle.
constexpr std::array<zev::UINT, 3> kClientDown = {zev::WM_LBUTTONDOWN, zev::WM_RBUTTONDOWN,
                                                  zev::WM_MBUTTONDOWN};
constexpr std::array<zev::UINT, 3> kNonClientDown = {zev::WM_NCLBUTTONDOWN, zev::WM_NCRBUTTONDOWN,
                                                     zev::WM_NCMBUTTONDOWN};
// Up and double-click follow each down message: +1 and +2.
constexpr zev::UINT kUpAfterDown = 1;
constexpr zev::UINT kDoubleClickAfterDown = 2;

bool IsNonClient(zev::UINT msg) {
  return msg >= zev::WM_NCMOUSEMOVE && msg <= zev::WM_NCMBUTTONDBLCLK;
}

// A double-click counts as a press, so it can activate a window too; releases and moves cannot.
bool IsPress(zev::UINT msg) {
  for (std::size_t i = 0; i < kClientDown.size(); ++i) {
    for (const zev::UINT down : {kClientDown[i], kNonClientDown[i]}) {
      if (msg == down || msg == down + kDoubleClickAfterDown) {
        return true;
      }
    }
  }
  return false;
}

// The MOUSEHOOKSTRUCT in the receiving task's memory, for one hook call.
class MouseHookStruct {
 public:
  MouseHookStruct(Task& task, HWND hwnd, zev::UINT hitTest) : task_(task) {
    at_ = task.Alloc(sizeof(zev::MOUSEHOOKSTRUCT16));
    Memory& m = System::Get().memory();
    m.WriteWord(at_ + 0, 0);  // pt.x
    m.WriteWord(at_ + 2, 0);  // pt.y
    m.WriteWord(at_ + zev::kMouseHookStructWindowOffset, hwnd);
    m.WriteWord(at_ + 6, static_cast<WORD>(hitTest));
    m.WriteDword(at_ + 8, 0);  // dwExtraInfo
  }
  ~MouseHookStruct() {
    // The task may end while a hook runs; the block is then left alone instead of being freed
    // through a dead task.
    if (task_.alive()) {
      task_.Free(at_);
    }
  }
  MouseHookStruct(const MouseHookStruct&) = delete;
  MouseHookStruct& operator=(const MouseHookStruct&) = delete;
  zev::LPARAM lParam() const { return static_cast<zev::LPARAM>(at_); }

 private:
  Task& task_;
  FARPTR at_ = 0;
};

}  // namespace

zev::UINT ButtonDownMessage(Button b, Area a) {
  const auto i = static_cast<std::size_t>(b);
  return a == Area::Client ? kClientDown[i] : kNonClientDown[i];
}
zev::UINT ButtonUpMessage(Button b, Area a) {
  return static_cast<zev::UINT>(ButtonDownMessage(b, a) + kUpAfterDown);
}
zev::UINT ButtonDoubleClickMessage(Button b, Area a) {
  return static_cast<zev::UINT>(ButtonDownMessage(b, a) + kDoubleClickAfterDown);
}

// The low byte of the key code serves as the scan code. For key 0x41 without ALT, Down gives
// 0x00410001, Repeat 0x40410001 and Up 0xC0410001.
zev::LPARAM KeystrokeData(zev::UINT vk, KeyStroke stroke, bool alt) {
  const DWORD scan = (vk & 0xFFU) << 16U;
  const DWORD context = alt ? 1U << 29U : 0;
  const DWORD previous = stroke == KeyStroke::Down ? 0 : 1U << 30U;
  const DWORD transition = stroke == KeyStroke::Up ? 1U << 31U : 0;
  return static_cast<zev::LPARAM>(1U | scan | context | previous | transition);
}

zev::UINT Keyboard::Message(zev::UINT vk, KeyStroke stroke) {
  constexpr zev::UINT kControl = 0x11;
  constexpr zev::UINT kAlt = 0x12;
  constexpr zev::UINT kF10 = 0x79;
  const bool up = stroke == KeyStroke::Up;
  if (vk == kAlt && !up) {
    // Each ALT down, an auto-repeat too, makes ALT the last key pressed:
    // released next, it is a system key again.
    altAlone_ = true;
    alt_ = true;
  } else if (!up) {
    altAlone_ = false;
  }
  // Updated before the system test below, so CTRL counts for its own keystroke. With ALT held,
  // CTRL going down is an ordinary key, and its release is a system key.
  if (vk == kControl) {
    ctrl_ = !up;
  }
  // Taken before an ALT release clears alt_, so the release of a held ALT still carries the
  // context bit.
  altForLast_ = alt_;
  // F10 is a system key even with CTRL held, while for other keys CTRL cancels the effect of ALT.
  bool system = vk == kF10 || (alt_ && !ctrl_);
  if (vk == kAlt && up) {
    // Replaces the general answer for the release of ALT. ALT down, F down, F up, ALT up ends in
    // WM_KEYUP, because F cleared altAlone_; ALT down and up with nothing between ends in
    // WM_SYSKEYUP.
    system = altAlone_ && !ctrl_;
    alt_ = false;
    altAlone_ = false;
  }
  if (system) {
    return up ? zev::WM_SYSKEYUP : zev::WM_SYSKEYDOWN;
  }
  return up ? zev::WM_KEYUP : zev::WM_KEYDOWN;
}

// ---- The system's input path -------------------------------------------------

void System::NoteInput(Task& task, const char* device, const Message& m) {
  Record r;
  r.kind = RecordKind::Event;
  r.event = EventKind::Input;
  r.task = task.handle();
  r.argCount = 4;
  r.args = {Word{m.hwnd}, Word{m.msg}, Word{m.wParam}, Dword{static_cast<DWORD>(m.lParam)}};
  r.text = device;
  recorder_.Add(std::move(r));
}

void System::NoteVerdict(Task& task, Verdict verdict, const Message& m) {
  Record r;
  r.kind = RecordKind::Event;
  r.event = verdict == Verdict::Swallowed ? EventKind::Swallowed : EventKind::PassedOn;
  r.task = task.handle();
  r.argCount = 4;
  r.args = {Word{m.hwnd}, Word{m.msg}, Word{m.wParam}, Dword{static_cast<DWORD>(m.lParam)}};
  recorder_.Add(std::move(r));
}

Verdict System::ThroughHooks(Task& task, INT16 type, WPARAM wParam, LPARAM lParam) {
  recorder_.Deeper();
  // The destructor undoes the nesting on every way out, also when a hook procedure throws.
  struct Back {
    Recorder& r;
    ~Back() { r.Shallower(); }
  } back{recorder_};
  // For a task that peeks, the chain runs twice for one message. A nonzero result in this first
  // pass settles the verdict, and the HC_ACTION pass is skipped.
  if (task.peeksFirst() && CallHooks(task, type, zev::HC_NOREMOVE, wParam, lParam) != 0) {
    return Verdict::Swallowed;
  }
  return CallHooks(task, type, zev::HC_ACTION, wParam, lParam) != 0 ? Verdict::Swallowed
                                                                    : Verdict::PassedOn;
}

Verdict System::MouseThroughHooks(Task& task, HWND hwnd, zev::UINT msg) {
  const zev::UINT hitTest = IsNonClient(msg) ? HTCAPTION : HTCLIENT;
  const Message m{hwnd, msg, static_cast<WPARAM>(IsNonClient(msg) ? hitTest : 0), 0};
  NoteInput(task, "mouse", m);
  Verdict verdict = Verdict::PassedOn;
  {
    // The inner scope frees the structure before delivery, so it exists only while the hooks run.
    const MouseHookStruct mhs(task, hwnd, hitTest);
    verdict = ThroughHooks(task, zev::WH_MOUSE, msg, mhs.lParam());
  }
  NoteVerdict(task, verdict, m);
  if (verdict == Verdict::PassedOn) {
    Deliver(m, Delivery::Input);
  }
  return verdict;
}

Verdict System::MouseMessage(HWND hwnd, zev::UINT msg) {
  const Window* w = windows_.Find(hwnd);
  Task* owner = w == nullptr ? nullptr : FindTask(w->task);
  if (owner == nullptr) {
    throw std::invalid_argument("mouse input for a window that does not exist");
  }
  if (IsPress(msg) && windows_.TopLevelOf(hwnd) != active_) {
    const HWND top = windows_.TopLevelOf(hwnd);
    if (MouseThroughHooks(*owner, hwnd, zev::WM_MOUSEACTIVATE) == Verdict::Swallowed) {
      return Verdict::Swallowed;  // the activation eats the click
    }
    // Set before the press goes on, so the next press in the same top-level window skips the
    // activation step.
    active_ = top;
    windows_.Raise(top);
  }
  return MouseThroughHooks(*owner, hwnd, msg);
}

Verdict System::Press(HWND hwnd, Button button, Area area) {
  return MouseMessage(hwnd, ButtonDownMessage(button, area));
}

Verdict System::Release(HWND hwnd, Button button, Area area) {
  return MouseMessage(hwnd, ButtonUpMessage(button, area));
}

void System::Click(HWND hwnd, Button button, Area area) {
  Press(hwnd, button, area);
  Release(hwnd, button, area);
}

void System::DoubleClick(HWND hwnd, Button button, Area area) {
  // Gives down, up, double-click, up: the second press comes as the double-click message in place
  // of another down.
  Click(hwnd, button, area);
  MouseMessage(hwnd, ButtonDoubleClickMessage(button, area));
  Release(hwnd, button, area);
}

Verdict System::MouseMove(HWND hwnd, Area area) {
  return MouseMessage(hwnd, area == Area::Client ? zev::WM_MOUSEMOVE : zev::WM_NCMOUSEMOVE);
}

Verdict System::Key(zev::UINT vk, KeyStroke stroke, Task* to) {
  const Window* w = windows_.Find(active_);
  // The task passed in counts only when there is no active window; otherwise the owner of the
  // active window takes the keystroke.
  Task* task = w == nullptr ? to : FindTask(w->task);
  if (task == nullptr) {
    throw std::invalid_argument("a keystroke with no active window needs a task to take it");
  }
  // Must run before alt() is read, since alt() reports on the keystroke last given to Message.
  const zev::UINT msg = keyboard_.Message(vk, stroke);
  const zev::LPARAM data = KeystrokeData(vk, stroke, keyboard_.alt());
  const Message m{active_, msg, static_cast<WPARAM>(vk), data};
  NoteInput(*task, "keyboard", m);
  const Verdict verdict = ThroughHooks(*task, zev::WH_KEYBOARD, static_cast<WPARAM>(vk), data);
  NoteVerdict(*task, verdict, m);
  // With no active window the hooks still see the keystroke, but there is no window to deliver it
  // to; the verdict is returned all the same.
  if (verdict == Verdict::PassedOn && active_ != 0) {
    Deliver(m, Delivery::Input);
  }
  return verdict;
}

}  // namespace sim
