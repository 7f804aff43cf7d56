// The X test extension through libXtst.
#include "runner/wine/x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace runner::wine {

// Keeps the Xlib types in this source, so the header needs no X includes.
struct XInput::Connection {
  Display* display = nullptr;
};

// A throwing constructor never reaches the destructor, so the display is closed by hand when the
// extension is missing.
XInput::XInput(const std::string& display) : x_(std::make_unique<Connection>()) {
  x_->display = XOpenDisplay(display.c_str());
  if (x_->display == nullptr) {
    throw std::runtime_error("cannot open the X display " + display);
  }
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(x_->display, &event, &error, &major, &minor) == 0) {
    XCloseDisplay(x_->display);
    throw std::runtime_error("the X display " + display + " has no XTEST extension");
  }
}

XInput::~XInput() { XCloseDisplay(x_->display); }

std::string XInput::Unavailable() { return {}; }

// Screen -1 means the screen the pointer is on, and CurrentTime is 0, a delay of none.
void XInput::MoveTo(int x, int y) { XTestFakeMotionEvent(x_->display, -1, x, y, CurrentTime); }

void XInput::Button(XButton button, bool press) {
  XTestFakeButtonEvent(x_->display, static_cast<unsigned>(button), press ? True : False,
                       CurrentTime);
}

bool XInput::Key(zev::WORD vk, bool press) {
  const std::optional<unsigned long> symbol = KeySymbolOf(vk);
  // Keycode 0 stands for both a virtual key without a symbol and a symbol that no key of this
  // display carries.
  const KeyCode code = symbol ? XKeysymToKeycode(x_->display, *symbol) : 0;
  if (code == 0) {
    return false;
  }
  XTestFakeKeyEvent(x_->display, code, press ? True : False, CurrentTime);
  return true;
}

void XInput::Focus(std::uintptr_t window) {
  XSetInputFocus(x_->display, window == 0 ? None : static_cast<Window>(window), RevertToParent,
                 CurrentTime);
}

// False keeps events already queued on the connection.
void XInput::Sync() { XSync(x_->display, False); }

}  // namespace runner::wine
