// The tutor calls the library back while it handles a lesson request, or
// does what else a program may meanwhile (destroy its window, end its task,
// load and free the library, take input); the request neither sees nor undoes
// what it did.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include "frame/tutor_state.h"
#include "tests/tutor/tutor_link_fixture.h"

namespace {

using zevtest::Far;
using zevtest::Rows;

// Runs one lesson request per table row while the tutor's request handler does something
// disruptive, such as popping, terminating or destroying its window. Each row carries the action,
// the calls it should leave in the record and the state expected afterwards. The parameterized
// test splices those calls into the normal request record and then checks the permission stack,
// the registration, the window and the number of tutors.
struct Reentry {
  const char* what;
  std::function<void(durizuz::Tutor&)> during;
  Rows nested;  // the tutor's calls, recorded inside the send
  std::size_t permissionsAfter;
  bool stillRegistered;
  bool windowAfter = true;  // the tutor's window still there after the request
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Reentry& r, std::ostream* out) { *out << r.what; }

class ReentrancyTest : public zevtest::TutorProgramTest,
                       public ::testing::WithParamInterface<Reentry> {};

TEST_P(ReentrancyTest, TutorCallsTheLibraryDuringTheRequest) {
  const Reentry& c = GetParam();
  durizuz::Tutor& t = StartTutor();
  // This permission is the baseline of one that permissionsAfter counts from: a nested push gives
  // 2, a pop or terminate 0, and actions that leave the stack alone 1.
  t.Push(0x0100, 0x0401);
  // The handler runs inside RunLesson below, so capturing c by reference is fine: the parameter
  // outlives the call.
  t.OnRequest([&](durizuz::Tutor& self, const durizuz::Request& /*request*/) { c.during(self); });
  Mark();

  EXPECT_EQ(RunLesson("Lesson"), durizuz::kDefaultReply) << "the tutor's reply, whatever it did";

  Rows expected = {"> TUTOR_RUNLESSON(" + Far(lesson) + ")"};
  for (const std::string& row :
       RequestRows(t.window(), durizuz::kRequestMessage, durizuz::kRequestWParam, "Lesson", "1")) {
    expected.push_back(row);
  }
  // Nested rows belong after the request's own rows and before its return row, because the tutor
  // acts before the send comes back.
  expected.insert(expected.end(), c.nested.begin(), c.nested.end());
  expected.push_back("< TUTOR_RUNLESSON -> 1");
  EXPECT_TRUE(Recorded(sim::kExportCalls | sim::kWindowsCalls, expected))
      << "the request read or wrote state after the send";
  EXPECT_EQ(zev::g_state.permissions.Count(), c.permissionsAfter);
  // Registration and window are checked separately: destroying the window leaves hwndTutor set,
  // since only a library call changes it here.
  EXPECT_EQ(zev::g_state.hwndTutor != 0, c.stillRegistered);
  EXPECT_EQ(sys().IsWindow(t.window()) != 0, c.windowAfter);
  EXPECT_EQ(program->instances().size(), 1U) << "a tutor was started after the send";
}

const Reentry kReentries[] = {
    {"push",
     [](durizuz::Tutor& self) { self.Push(0x0104, 0x0402); },
     {"> TUTOR_PUSHPERMISSION(0x0104, *, WM_USER+2, 0x0000, 0x00000000)",
      "< TUTOR_PUSHPERMISSION -> 1"},
     2,
     true},
    {"pop the last",
     [](durizuz::Tutor& self) { self.Pop(); },
     {"> TUTOR_POPPERMISSION()", "UnhookWindowsHookEx(*) -> 1", "UnhookWindowsHookEx(*) -> 1",
      "< TUTOR_POPPERMISSION -> 1"},
     0,
     true},
    {"terminate",
     [](durizuz::Tutor& self) { self.Terminate(); },
     {"> TUTOR_TERMINATE()", "UnhookWindowsHookEx(*) -> 1", "UnhookWindowsHookEx(*) -> 1",
      "< TUTOR_TERMINATE"},
     0,
     false},
    {"register window 0",
     [](durizuz::Tutor& self) { self.Register(0, 0x0601, 0x0002); },
     {"> TUTOR_INITIALIZE(0, WM_USER+513, 0x0002)", "< TUTOR_INITIALIZE"},
     1,
     false},
    {"register again",
     [](durizuz::Tutor& self) { self.Register(); },
     {"> TUTOR_INITIALIZE(*, WM_USER+256, 0x0001)", "< TUTOR_INITIALIZE"},
     1,
     true},
    // What a program may do besides calling the library.
    {"destroy its window",
     [](durizuz::Tutor& self) { sim::System::Get().DestroyWindow(self.window()); },
     {},
     1,
     true,
     false},
    {"end its task after the reply",
     [](durizuz::Tutor& self) { sim::System::Get().ExitTask(self.task()); },
     {},
     1,
     true,
     false},
    {"load the library and free that use again",
     [](durizuz::Tutor& self) {
       // The inner LoadLibrary is evaluated first and its handle is what gets freed, so the task's
       // earlier use of the library remains and the registration and permission must survive.
       sim::System& sys = sim::System::Get();
       sys.FreeLibrary(self.task(), sys.LoadLibrary(self.task(), "ZEVEZERU"));
     },
     {},
     1,
     true},
    {"take a click on a window it watches",
     [](durizuz::Tutor& self) {
       // The push comes first so that the click falls on a watched window; it also brings the
       // count to 2. The click then makes the mouse hook post 0x0403, shown as WM_USER+3.
       self.Push(self.window(), 0x0403);
       sim::System::Get().Press(self.window(), sim::Button::Left);
     },
     {"> TUTOR_PUSHPERMISSION(*, *, WM_USER+3, 0x0000, 0x00000000)", "< TUTOR_PUSHPERMISSION -> 1",
      "> HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, *) from Windows",
      "PostMessage(*, WM_USER+3, 0x0000, 0x00000000) -> 1", "< HOOKMOUSEPROC -> 1"},
     2,
     true},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so "pop the last" becomes pop_the_last. Two texts differing only in punctuation would collide.
std::string CaseName(const ::testing::TestParamInfo<Reentry>& param) {
  std::string name = param.param.what;
  for (char& ch : name) {
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Reentries, ReentrancyTest, ::testing::ValuesIn(kReentries), CaseName);

}  // namespace
