// Hook procedures that only pass on: the fair floor of the measurements. They
// are compiled apart from the driver, as the library's are, so that a call of
// one costs what a call of the library's procedure costs before its first
// test.
#pragma once

#include "frame/win_types.h"

namespace bench {

zev::LRESULT PassOnMouseProc(zev::INT16 code, zev::WPARAM wParam, zev::HOOKPARAM lParam);
zev::LRESULT PassOnKeyProc(zev::INT16 code, zev::WPARAM wParam, zev::HOOKPARAM lParam);

}  // namespace bench
