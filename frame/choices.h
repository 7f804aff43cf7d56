// The library's own choices, where what a caller may rely on leaves the
// behaviour open. Each is stated here once: the library and its reference
// model (tests/model/) both read it, so that changing one changes both, and
// the test of literal values (tests/frame/constants_test.cpp) names the change.
#pragma once

#include "frame/win_types.h"

namespace zev {

// TUTOR_RUNLESSON's result when it refuses a lesson text: a null pointer, a
// text not terminated within its memory, or (when the tutor program would be
// started) more than kMaxStartedLessonChars characters before its first '('.
// Below 32 like every failed start, and never a result of WinExec.
constexpr UINT kLessonRefused = 1;

// The longest lesson text, before its first '(', that the start path takes:
// with the 14 characters of the command-line format around it and its NUL it
// fills the 100-byte buffer exactly. The message path has no limit.
constexpr unsigned kMaxStartedLessonChars = 85;

// TUTOR_PUSHPERMISSION's result when its record or the node it needs cannot
// be allocated. The stack stays exactly as before, and when it is empty the
// hooks that push installed are removed again.
constexpr BOOL kPushFailed = 0;

// Whether WEP, when the library leaves memory with permissions on the stack,
// removes the hooks still installed (mouse first) and frees every record and
// node, so that no hook calls into a library no longer loaded.
constexpr bool kWepReleasesPermissions = true;

}  // namespace zev
