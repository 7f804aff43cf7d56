// The library's own Windows calls, as the test flavour of ZEVEZERU.DLL hands
// them to this program (win32/platform/test_flavour/seam_report.h), reported
// as events the moment they start and return:
//   service NAME FAILED w:ARG|l:ARG... TEXT     (TEXT: hex, or - for none)
//   served NAME RESULT OUTPUT                   (OUTPUT: hex, or - for none)
// and the fail plan that every process of the run shares, which the runner
// sets through any task program. With the shipped library nothing is
// reported, and a plan changes nothing.
#pragma once

#include <string_view>

#include "library.h"
#include "link.h"

namespace zevtask {

// Where the reports go, from now on.
void ReportSeamsTo(Link& link);
// A 32-bit argument that is an address in one of the library's areas of
// simulated segments is reported as the far pointer it stands for.
void ShowFarPointersOf(const Library& library);

// "fail SERVICE once|from N" and "clear SERVICE|all" (the words after the
// verb); false for a service or rule it does not know.
bool Fail(std::string_view service, std::string_view rule, std::string_view n);
bool Clear(std::string_view service);

}  // namespace zevtask
