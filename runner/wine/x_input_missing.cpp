// The runner built without the X test extension: the simulated Windows works,
// Wine cannot be given input.
#include <stdexcept>

#include "runner/wine/x_input.h"

namespace runner::wine {

struct XInput::Connection {};

namespace {
constexpr const char* kWhy =
    "this zevezeru_run was built without the X test extension: install libxtst-dev "
    "(apt-get install libxtst-dev) and build it again";
}

XInput::XInput(const std::string& /*display*/) { throw std::runtime_error(kWhy); }
XInput::~XInput() = default;
std::string XInput::Unavailable() { return kWhy; }
void XInput::MoveTo(int /*x*/, int /*y*/) {}
void XInput::Button(XButton /*button*/, bool /*press*/) {}
bool XInput::Key(zev::WORD /*vk*/, bool /*press*/) { return false; }
void XInput::Focus(std::uintptr_t /*window*/) {}
void XInput::Sync() {}

}  // namespace runner::wine
