// A lesson in progress, for the input tests: the tutor program running and
// registered, an application with a main window, two child controls and a
// grandchild below the second, the application's main window active.
//
//   main
//   ├── control
//   └── panel
//       └── field
#pragma once

#include <memory>
#include <string>

#include "frame/tutor_state.h"
#include "programs/durizuz/durizuz.h"
#include "simulated/recorder.h"
#include "tests/support/fixtures.h"

namespace zevtest {

// The key the input stories type.
constexpr zev::UINT kVkA = 0x41;

class InputTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    program = durizuz::Program::Install(sys());
    EXPECT_GE(sys().WinExec("DURIZUZ.EXE \"Input\"", zev::SW_SHOW), 32U);
    tutorProgram = &program->Latest();
    notify = tutorProgram->window();
    main = sys().CreateWindow(*app, 0, 0, "main");
    control = sys().CreateWindow(*app, main, 0, "control");
    panel = sys().CreateWindow(*app, main, 0, "panel");
    field = sys().CreateWindow(*app, panel, 0, "field");
    sys().SetActiveWindow(main);
    Mark();
  }

  durizuz::Tutor& T() { return *tutorProgram; }

  // ---- Rows ----
  static std::string Input(const char* device, zev::UINT msg, zev::HWND hwnd) {
    return std::string("input ") + device + " " + sim::MessageName(msg) + " * for " + Handle(hwnd);
  }
  static std::string Mouse(zev::UINT msg, zev::HWND hwnd) { return Input("mouse", msg, hwnd); }
  static std::string Keyboard(zev::UINT msg, zev::HWND hwnd) {
    return Input("keyboard", msg, hwnd);
  }
  static std::string Swallowed(zev::UINT msg, zev::HWND hwnd) {
    return "swallowed " + sim::MessageName(msg) + " for " + Handle(hwnd);
  }
  static std::string PassedOn(zev::UINT msg, zev::HWND hwnd) {
    return "passed on " + sim::MessageName(msg) + " for " + Handle(hwnd);
  }
  static std::string Received(zev::HWND hwnd, zev::UINT msg) {
    return Handle(hwnd) + " received " + sim::MessageName(msg) + " * [input]";
  }
  static std::string Parent(zev::HWND hwnd, zev::HWND parent) {
    return "GetParent(" + Handle(hwnd) + ") -> " + Handle(parent);
  }
  static std::string Active(zev::HWND hwnd) { return "GetActiveWindow() -> " + Handle(hwnd); }
  // The notification of a permission pushed by the tutor program.
  std::string Posted(zev::UINT msg, zev::WPARAM wParam = 0, zev::LPARAM lParam = 0,
                     int result = 1) const {
    return "PostMessage(" + Handle(notify) + ", " + sim::MessageName(msg) + ", " + Hex4(wParam) +
           ", " + Hex8(static_cast<zev::DWORD>(lParam)) + ") -> " + std::to_string(result);
  }
  // Passing on from the library's own hook, at the end of the chain.
  static std::string NextMouse(const char* code, zev::UINT msg) {
    return "CallNextHookEx(" + HookHandle(zev::g_state.hhkMouse) + ", " + code + ", " +
           sim::MessageName(msg) + ", *) -> 0";
  }
  static std::string NextKey(const char* key) {
    return "CallNextHookEx(" + HookHandle(zev::g_state.hhkKeyboard) + ", HC_ACTION, " + key +
           ", *) -> 0";
  }

  // What the notify window has been posted since the last look.
  std::vector<durizuz::Notification> Arrived() {
    const std::size_t before = T().notifications().size();
    T().Pump();
    return {T().notifications().begin() + static_cast<std::ptrdiff_t>(before),
            T().notifications().end()};
  }

  static constexpr sim::Channels kStory = sim::kWindowsCalls | sim::kEvents;

  std::shared_ptr<durizuz::Program> program;
  durizuz::Tutor* tutorProgram = nullptr;
  zev::HWND notify = 0;
  zev::HWND main = 0;
  zev::HWND control = 0;
  zev::HWND panel = 0;
  zev::HWND field = 0;
};

using Notifications = std::vector<durizuz::Notification>;

}  // namespace zevtest
