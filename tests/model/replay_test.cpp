// The replay against hand-written recordings: that it passes a run that
// matches the model, names what differs in one that does not, and replays
// what ran inside a service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/model/replay.h"
#include "tests/model/trace.h"

namespace model {
namespace {

// Builds a service as the recorder would have left it. The text comes after the result so that the
// many services without a string can omit it. `failed`, the memory fields and the mouse window
// keep their defaults, and a test that needs them sets them on the returned event.
Event Svc(std::string name, std::vector<DWORD> args, DWORD result, std::string text = {},
          std::vector<Event> inner = {}) {
  Event e;
  e.kind = EventKind::Service;
  e.name = std::move(name);
  e.args = std::move(args);
  e.result = result;
  e.text = std::move(text);
  e.inner = std::move(inner);
  return e;
}

// Goes through Svc and then changes the kind. For an export `inner` lists the services it called,
// in call order, while for a service it lists the exports that ran meanwhile, so the two helpers
// alternate as a recording nests.
Event Exp(std::string name, std::vector<DWORD> args, DWORD result, std::vector<Event> inner = {}) {
  Event e = Svc(std::move(name), std::move(args), result, {}, std::move(inner));
  e.kind = EventKind::Export;
  return e;
}

// Takes the event by value so that it can wrap a Svc call inside a list. The output is kept apart
// from `text`, which for wsprintf already holds the format.
Event WithOutput(Event e, std::string output) {
  e.output = std::move(output);
  return e;
}

// A refused allocation is recorded as result 0. The replay hands these results to the model in
// order, so what counts is an Alloc's place among the other Allocs, not among the services.
Event Alloc(bool gives = true) { return Svc("AllocShared", {}, gives ? 1 : 0); }
Event Free() { return Svc("FreeShared", {}, 0); }

// One value throughout, because the replay compares arguments: the handle given to LibEntry has to
// come back in the GetProcAddress and SetWindowsHookEx calls.
constexpr HINSTANCE kInst = 0x40;

// What the library does at its first push after load.
std::vector<Event> FirstPushCalls() {
  // The results feed later arguments: each address from GetProcAddress is the second argument of
  // the SetWindowsHookEx after it, and 0x9001 and 0x9002 return when the hooks are used or
  // removed. Tests below edit this list by position, relying on the keyboard pair at 2 and 3 and
  // on the allocation being last.
  return {Svc("GetProcAddress", {kInst}, 0x400010, "HOOKMOUSEPROC"),
          Svc("SetWindowsHookEx", {7, 0x400010, kInst, 0}, 0x9001),
          Svc("GetProcAddress", {kInst}, 0x400020, "HOOKKEYPROC"),
          Svc("SetWindowsHookEx", {2, 0x400020, kInst, 0}, 0x9002), Alloc()};
}

// The runs here begin with this step. LocalInit repeats the second and third arguments of
// LibEntry, 0x50 and 1024.
Event Load() {
  return Exp("LibEntry", {kInst, 0x50, 1024, 0}, 1, {Svc("LocalInit", {0x50, 1024}, 1)});
}

// The replay is declared before the library because members are constructed in that order and the
// library is built on the replay. Attach then closes the circle. The replay keeps a pointer to the
// library, so a fixture has to stay where it was made.
struct Fixture {
  Replay replay;
  Library library{replay};
  Fixture() { replay.Attach(library); }
  // Returns a copy of all divergences since the fixture was made, not just those of these steps,
  // which is why each test calls it once per fixture.
  std::vector<std::string> Run(const std::vector<Event>& steps) {
    for (const Event& e : steps) {
      replay.Run(e);
    }
    return replay.Divergences();
  }
};

// The key goes to window 0x13, which no record watches, but its parent 0x11 is watched by the
// older record, so that record's message is posted. The second push allocates a record and a node
// and the pop frees both, leaving one record and no node.
TEST(Replay, MatchingRunPassesAndTakesTheLibrarysAnswers) {
  Fixture f;
  const auto divergences = f.Run({
      Load(),
      Exp("TUTOR_PUSHPERMISSION", {0x11, 0x22, 0x400, 7, 0xFFFFFFFF}, 1, FirstPushCalls()),
      Exp("TUTOR_PUSHPERMISSION", {0x12, 0x22, 0x401, 8, 9}, 1, {Alloc(), Alloc()}),
      Exp("HOOKKEYPROC", {0, 0x41, 0x1E0001}, 1,
          {Svc("GetActiveWindow", {}, 0x13), Svc("GetParent", {0x13}, 0x11),
           Svc("PostMessage", {0x22, 0x400, 7, 0xFFFFFFFF}, 1)}),
      Exp("TUTOR_POPPERMISSION", {}, 1, {Free(), Free()}),
  });
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(divergences.empty()) << divergences.front();
  const State s = f.library.Snapshot();
  // The model has no other source for these handles than the recorded results of SetWindowsHookEx.
  EXPECT_EQ(s.hhkMouse, 0x9001U);
  EXPECT_EQ(s.hhkKeyboard, 0x9002U);
  EXPECT_EQ(s.records, (std::vector<PermissionValues>{{0x11, 0x22, 0x400, 7, -1}}));
  EXPECT_EQ(s.recordsAllocated, 1U);
  EXPECT_EQ(s.nodesAllocated, 0U);
}

// Each recording differs from what the model does in one way; the replay must
// name that way.
TEST(Replay, NamesEachKindOfDivergence) {
  const Event push = Exp("TUTOR_PUSHPERMISSION", {0x11, 0x22, 0x400, 7, 0}, 1, FirstPushCalls());
  // Changes a copy, so each case starts from the same matching push and differs from it in one
  // place.
  auto with = [&](auto change) {
    Event e = push;
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    Event step;
    const char* expected;
  };
  // Calls are numbered from 1 and allocations are not counted: inner[1] is call 2, and a service
  // appended after the Alloc is call 5 although it is the sixth entry. With inner[3] erased only
  // the Alloc follows, so the library has no call 4.
  const std::vector<Case> cases = {
      {"other arguments", with([](Event& e) { e.inner[1].args[0] = 2; }),
       "call 2: library made SetWindowsHookEx(0x2, 0x400010, 0x40, 0x0) -> 0x9001, model made "
       "SetWindowsHookEx(0x7, 0x400010, 0x40, 0x0)"},
      {"a call the model does not make",
       with([](Event& e) { e.inner.push_back(Svc("GetActiveWindow", {}, 0)); }),
       "call 5: library made GetActiveWindow() -> 0x0, model made none"},
      {"a call the library does not make",
       with([](Event& e) { e.inner.erase(e.inner.begin() + 3); }),
       "call 4: model made SetWindowsHookEx(0x2, 0x400020, 0x40, 0x0), library made none"},
      {"another result", with([](Event& e) { e.result = 0; }), "library returned 0x0, model 0x1"},
      {"an allocation the model does not make", with([](Event& e) { e.inner.push_back(Alloc()); }),
       "library allocated 2 times, model 1"},
      {"a block freed", with([](Event& e) { e.inner.push_back(Free()); }),
       "library freed 1 blocks, model 0"},
  };
  for (const Case& c : cases) {
    // A new fixture per case, since divergences accumulate and the model would otherwise already
    // hold a record.
    Fixture f;
    const auto divergences = f.Run({Load(), c.step});
    // Exactly one: a mismatch must not bring further reports about its own consequences.
    ASSERT_EQ(divergences.size(), 1U) << c.what;
    EXPECT_NE(divergences[0].find(c.expected), std::string::npos)
        << c.what << ": " << divergences[0];
    // rfind from position 0 can match only at the start, so the message has to open with the
    // export it belongs to.
    EXPECT_EQ(divergences[0].rfind("TUTOR_PUSHPERMISSION(0x11", 0), 0U) << divergences[0];
  }
}

// The tutor pushes a permission while it handles the lesson request; the
// push's own calls are compared inside it, and the model sees the record.
TEST(Replay, ReplaysWhatRunsDuringASend) {
  Fixture f;
  // SendMessage answers 0x1002A and the export returns its low word, 0x2A. The push sits inside
  // the SendMessage, so it must be replayed before that service gives its answer.
  Event lesson =
      Exp("TUTOR_RUNLESSON", {0x00270010}, 0x2A,
          {Svc("ResolveFar", {0x00270010}, 11), Svc("IsWindow", {0x31}, 1),
           Svc("SendMessage", {0x31, 0x500, 3, 0x00270010}, 0x1002A, "Go'",
               {Exp("TUTOR_PUSHPERMISSION", {0x11, 0x31, 0x401, 0, 0}, 1, FirstPushCalls())})});
  // The length is passed because the bytes contain NULs, at which a plain literal would end. Each
  // '!' becomes a quote and '(' becomes a NUL, so the window is sent "Go'" while the bytes behind
  // the NUL are still compared.
  lesson.memoryAtEntry = std::string("Go!(x!\0tail", 11);
  lesson.memoryAtEnd = std::string("Go'\0x'\0tail", 11);
  const auto divergences = f.Run({Load(), Exp("TUTOR_INITIALIZE", {0x31, 0x500, 3}, 0), lesson});
  EXPECT_TRUE(divergences.empty()) << divergences.front();
  EXPECT_EQ(f.library.Snapshot().records.size(), 1U);
  // The load, the initialization, the lesson and the push nested in it.
  EXPECT_EQ(f.replay.InvocationsReplayed(), 4U);

  // The same run with the push's keyboard hook left out of the recording.
  Fixture g;
  // inner[2] is the SendMessage and its inner[0] the push. Entries 2 and 3 go, the keyboard's
  // GetProcAddress and SetWindowsHookEx, and the allocation stays.
  lesson.inner[2].inner[0].inner.erase(lesson.inner[2].inner[0].inner.begin() + 2,
                                       lesson.inner[2].inner[0].inner.begin() + 4);
  const auto nested = g.Run({Load(), Exp("TUTOR_INITIALIZE", {0x31, 0x500, 3}, 0), lesson});
  ASSERT_EQ(nested.size(), 1U);
  EXPECT_NE(nested[0].find("TUTOR_RUNLESSON(0x270010) -> 0x2A > SendMessage(0x31, 0x500, 0x3, "
                           "0x270010, \"Go'\") -> 0x1002A > TUTOR_PUSHPERMISSION("),
            std::string::npos)
      << nested[0];
  EXPECT_NE(nested[0].find("call 3: model made GetProcAddress(0x40, \"HOOKKEYPROC\"), library "
                           "made none"),
            std::string::npos)
      << nested[0];
}

// The mouse procedure reads its hook record only once the code, the message
// and the lock have let the call through; a read on a pass-on is named.
TEST(Replay, ComparesWhereTheHookRecordIsRead) {
  constexpr DWORD kRecord = 0x00270010;
  const Event read = Svc("MouseHookWindow", {kRecord}, 0x11);
  const Event passOn = Svc("CallNextHookEx", {0x9001, 3, 0x201, kRecord}, 0);
  // Message 0x201 with code 0 over the watched window 0x11 is answered by posting the pushed
  // values, so here the read comes first on both sides.
  Event atItsStep = Exp("HOOKMOUSEPROC", {0, 0x201, kRecord}, 1,
                        {read, Svc("PostMessage", {0x22, 0x400, 7, 0}, 1)});
  atItsStep.mouseHookWindow = 0x11;
  // Code 3 makes the model pass the call on at once. Its first service is CallNextHookEx, which
  // meets the recorded read as call 1.
  Event onAPassOn = Exp("HOOKMOUSEPROC", {3, 0x201, kRecord}, 0, {read, passOn});
  onAPassOn.mouseHookWindow = 0x11;
  const Event push = Exp("TUTOR_PUSHPERMISSION", {0x11, 0x22, 0x400, 7, 0}, 1, FirstPushCalls());

  Fixture f;
  const auto agreed = f.Run({Load(), push, atItsStep});
  EXPECT_TRUE(agreed.empty()) << agreed.front();

  Fixture g;
  const auto divergences = g.Run({Load(), push, onAPassOn});
  ASSERT_EQ(divergences.size(), 1U);
  EXPECT_NE(divergences[0].find("call 1: library made MouseHookWindow(0x270010) -> 0x11, model "
                                "made CallNextHookEx(0x9001, 0x3, 0x201, 0x270010)"),
            std::string::npos)
      << divergences[0];
}

TEST(Replay, ComparesTheRewrittenLessonText) {
  Fixture f;
  // No TUTOR_INITIALIZE has run, so the lesson goes out through WinExec instead of SendMessage.
  // The wsprintf result 17 is the length of its output: 14 characters around the three of a'b.
  Event lesson = Exp(
      "TUTOR_RUNLESSON", {0x00270010}, 33,
      {Svc("ResolveFar", {0x00270010}, 7),
       WithOutput(Svc("wsprintf", {0x00270010}, 17, "DURIZUZ.EXE \"%s\""), "DURIZUZ.EXE \"a'b\""),
       Svc("WinExec", {5}, 33, "DURIZUZ.EXE \"a'b\"")});
  // Counting from 0, byte 5 is the second '!', code 33, where the model writes a quote, code 39.
  // It lies behind the new NUL at byte 3, so the comparison has to go on past the end of the
  // string.
  lesson.memoryAtEntry = std::string("a!b(c!\0", 7);
  lesson.memoryAtEnd = std::string("a'b\0c!\0", 7);  // the second '!' left alone
  const auto divergences = f.Run({Load(), lesson});
  ASSERT_EQ(divergences.size(), 1U);
  EXPECT_NE(divergences[0].find("first difference at byte 5: library left 33, model 39"),
            std::string::npos)
      << divergences[0];
}

// The literal stack's answers to failed allocations, through the replay.
TEST(Model, FailedAllocationsLeaveTheStackAsItWas) {
  Fixture f;
  // Both hooks are installed before the record is allocated, so a refusal has to take them out
  // again, the mouse hook first. The next push then makes the full set of first calls.
  std::vector<Event> firstPushFails = FirstPushCalls();
  firstPushFails.back() = Alloc(false);
  firstPushFails.push_back(Svc("UnhookWindowsHookEx", {0x9001}, 1));
  firstPushFails.push_back(Svc("UnhookWindowsHookEx", {0x9002}, 1));
  const auto divergences = f.Run({
      Load(),
      Exp("TUTOR_PUSHPERMISSION", {1, 2, 3, 4, 5}, 0, firstPushFails),
      Exp("TUTOR_PUSHPERMISSION", {1, 2, 3, 4, 5}, 1, FirstPushCalls()),
      Exp("TUTOR_PUSHPERMISSION", {6, 7, 8, 9, 10}, 1, {Alloc(), Alloc()}),
      // The node for the third record cannot be had.
      Exp("TUTOR_PUSHPERMISSION", {11, 12, 13, 14, 15}, 0, {Alloc(), Alloc(false), Free()}),
  });
  EXPECT_TRUE(divergences.empty()) << divergences.front();
  const State s = f.library.Snapshot();
  // Newest first. The refused third record is gone because its block was freed when the node could
  // not be had.
  EXPECT_EQ(s.records, (std::vector<PermissionValues>{{6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}}));
  EXPECT_EQ(s.recordsAllocated, 2U);
  EXPECT_EQ(s.nodesAllocated, 1U);
  EXPECT_EQ(s.hhkMouse, 0x9001U);
}

TEST(Trace, NestsAFlatRecording) {
  // The closing mark has no name: BuildTree matches it to the innermost open event by position
  // alone.
  auto open = [](std::string name) { return Mark{true, Svc(std::move(name), {}, 0)}; };
  auto close = [](DWORD result) { return Mark{false, Svc("", {}, result)}; };
  const std::vector<Mark> marks = {open("TUTOR_RUNLESSON"),
                                   open("SendMessage"),
                                   open("TUTOR_POPPERMISSION"),
                                   close(0),
                                   close(5),
                                   close(5),
                                   open("WEP"),
                                   close(1)};
  std::string error;
  const auto tree = BuildTree(marks, error);
  ASSERT_TRUE(tree.has_value()) << error;
  ASSERT_EQ(tree->size(), 2U);
  EXPECT_EQ((*tree)[0].inner.at(0).inner.at(0).name, "TUTOR_POPPERMISSION");
  EXPECT_EQ((*tree)[0].inner.at(0).result, 5U);
  // The first three marks only open events. The error names the innermost of the three left open.
  EXPECT_FALSE(BuildTree({marks.begin(), marks.begin() + 3}, error).has_value());
  EXPECT_EQ(error, "TUTOR_POPPERMISSION is never closed");
}

}  // namespace
}  // namespace model
