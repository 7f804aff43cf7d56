// The user's input on Wine: real pointer, button and key events through the
// X test extension, each awaited until the hooks of the process that took
// it have reported it.
#include "runner/script/names.h"
#include "runner/wine/protocol.h"
#include "runner/wine/wine_session.h"

namespace runner::wine {
namespace {

constexpr int kInputMilliseconds = 5000;  // for input to reach the hooks

XButton ToX(Button b) {
  switch (b) {
    case Button::Left:
      return XButton::Left;
    case Button::Right:
      return XButton::Right;
    case Button::Middle:
      return XButton::Middle;
  }
  return XButton::Left;
}

}  // namespace

std::string WineSession::Do(const Activate& s) {
  if (!s.window) {
    processes_.Ask(AnyTask(), zevtask::Line(zevtask::command::kDeactivate));
    Focus(0);
    return {};
  }
  const zev::HWND hwnd = LiveHandle(*s.window);
  Focus(zevtask::Number32(
      processes_.Ask(owner_.at(hwnd), zevtask::Line(zevtask::command::kActivate, {Hex4(hwnd)}))
          .at(0)));
  return {};
}

// A mouse message is carried out as the one thing a real mouse does that
// makes it (SimulatedOnly refused the others).
std::string WineSession::Do(const Mouse& written) {
  const std::optional<Mouse> done = AsUserAction(written);
  if (!done) {
    throw StepError("on Wine a mouse message reaches the hook only as what a real mouse does");
  }
  const Mouse& s = *done;
  const zev::HWND hwnd = LiveHandle(s.window);
  const std::size_t p = owner_.at(hwnd);
  const auto button = static_cast<int>(s.button);
  // The X server releases only what is down: a button that is up is
  // released through Win32's own input, where the window is.
  const bool lone = s.action == Mouse::Action::Release && buttonsDown_.count(button) == 0;
  // A button held is released where the script says, which may be another
  // place than where it went down.
  const auto held = pressedOver_.find(button);
  const bool elsewhere = s.action == Mouse::Action::Release && !lone &&
                         held != pressedOver_.end() && held->second != std::pair(s.window, s.area);
  std::vector<std::string> at;
  if (s.action != Mouse::Action::Release || lone || elsewhere) {
    // Two points a few pixels apart in turn: two clicks in a row on one
    // window are never a double-click.
    variant_[s.window] ^= 1;
    at = processes_.Ask(p, zevtask::Line(zevtask::command::kPoint,
                                         {Hex4(hwnd), s.area == Area::Client ? "client" : "nc",
                                          std::to_string(variant_[s.window])}));
    if (at.size() < 3 || at[2] != "1") {
      throw StepError("no point of " + script_.windows[s.window].name +
                      " can be clicked: another window covers it");
    }
  }
  if (lone) {
    if (processes_.Ask(
            p, zevtask::Line(zevtask::command::kLift, {at[0], at[1], std::to_string(button)})) !=
        std::vector<std::string>{"1"}) {
      throw StepError("Win32 did not take the release");
    }
    AwaitInput("mouse", 1, false);
    return {};
  }
  if (elsewhere) {
    // While a button is down the X server sends the pointer's moves to the
    // window it went down over, and Wine takes none of them: Win32 moves the
    // pointer itself.
    if (processes_.Ask(p, zevtask::Line(zevtask::command::kCursor, {at[0], at[1]})) !=
        std::vector<std::string>{"1"}) {
      throw StepError("Win32 did not move the pointer");
    }
  } else if (!at.empty()) {
    x_.MoveTo(std::stoi(at[0]), std::stoi(at[1]));
  }
  if (s.action == Mouse::Action::Press) {
    buttonsDown_.insert(button);
    pressedOver_[button] = std::pair(s.window, s.area);
  } else if (s.action == Mouse::Action::Release) {
    buttonsDown_.erase(button);
    pressedOver_.erase(button);
  }
  const XButton b = ToX(s.button);
  unsigned events = 2;
  switch (s.action) {
    case Mouse::Action::Click:
      x_.Button(b, true);
      x_.Button(b, false);
      break;
    case Mouse::Action::DoubleClick:
      for (int i = 0; i < 2; ++i) {
        x_.Button(b, true);
        x_.Button(b, false);
      }
      events = 4;
      break;
    case Mouse::Action::Press:
    case Mouse::Action::Release:
      x_.Button(b, s.action == Mouse::Action::Press);
      events = 1;
      break;
    case Mouse::Action::Move:
    case Mouse::Action::Message:  // refused before the run
      events = 0;
      break;
  }
  x_.Sync();
  AwaitInput("mouse", events, running_.moves);
  return {};
}

std::string WineSession::Do(const Key& s) {
  const std::vector<std::string> fg =
      processes_.Ask(AnyTask(), zevtask::Line(zevtask::command::kForeground));
  const auto active = static_cast<zev::HWND>(zevtask::Number32(fg.at(0)));
  const auto owner = owner_.find(active);
  if (owner == owner_.end()) {
    throw StepError("no window is active: say which task takes the key with to=TASK");
  }
  if (const std::optional<TaskId> running = levels_.back().requestTask;
      running && owner->second != levels_.back().process) {
    throw StepError("the key would go to the active window " + liveNames_[active] +
                    ", whose task waits for " + script_.tasks[*running].name + "'s reply");
  }
  Focus(zevtask::Number32(fg.at(1)));
  const std::size_t typist = AnyTask();
  // The X server presses what is up and releases what is down; a key-down
  // of a key that is down (an autorepeat) and a key-up of one that is up go
  // through Win32's own input, once what the X server sent before has come
  // through, so that Win32 takes them in order.
  unsigned events = 0;
  const auto press = [&](bool down) {
    if (down == (keysDown_.count(s.vk) == 0)) {
      if (!x_.Key(s.vk, down)) {
        throw StepError("the key " + Hex4(s.vk) + " has no key on the X keyboard");
      }
      x_.Sync();
    } else {
      AwaitInput("key", events, false);
      if (processes_.Ask(
              typist, zevtask::Line(zevtask::command::kType, {Hex4(s.vk), down ? "down" : "up"})) !=
          std::vector<std::string>{"1"}) {
        throw StepError("Win32 did not take the key " + Hex4(s.vk));
      }
    }
    ++events;
    if (down) {
      keysDown_.insert(s.vk);
    } else {
      keysDown_.erase(s.vk);
    }
  };
  if (s.action != Key::Action::Up) {
    press(true);
    for (unsigned i = 0; i < s.repeat; ++i) {
      press(true);
    }
  }
  if (s.action != Key::Action::Down) {
    press(false);
  }
  AwaitInput("key", events, false);
  return {};
}

// Waits until the input has come through the hooks of the process that
// took it: `events` mouse or key messages, or, for a move, any move.
void WineSession::AwaitInput(const char* device, unsigned events, bool move) {
  const bool arrived = processes_.WaitFor(
      [&](const std::vector<Report>& reports) {
        unsigned seen = 0;
        for (const Report& r : reports) {
          if (r.words.size() >= 4 && zevtask::event::kInput == r.words[0] && r.words[1] == device &&
              IsMove(static_cast<zev::UINT>(zevtask::Number32(r.words[3]))) == move) {
            ++seen;
          }
        }
        return move ? seen >= 1 : seen >= events;
      },
      kInputMilliseconds);
  if (!arrived) {
    throw StepError(std::string("the ") + device + " input did not reach any window within " +
                    std::to_string(kInputMilliseconds / 1000) + " s");
  }
}

void WineSession::Focus(std::uintptr_t xWindow) {
  if (xWindow != focus_) {
    x_.Focus(xWindow);
    x_.Sync();
    focus_ = xWindow;
  }
}

}  // namespace runner::wine
