// A malformed script is refused as a whole, with one message per bad line
// naming the file, the line, the column and what is wrong.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "runner/script/parser.h"

namespace {

// Lines 1 to 5 of every case below.
constexpr const char* kPreamble =
    "task app\n"
    "window app.main\n"
    "task tutor\n"
    "window tutor.main\n"
    "load tutor\n";

struct BadLine {
  std::string lines;  // from line 6 on; the last one is the bad one
  // Written without the leading "s.zs:", which the loop puts in front. Columns count from 1.
  std::string error;  // "line:column: error: ..." of the last line
};

// Parses text and returns its one message, so that a test can compare a plain string. Any other
// outcome comes back as a sentence with the number of errors, for example "expected exactly one
// error, got 2" when a bad line causes a second error further down. It suits only scripts with a
// single fault; use ParseScript directly for more.
std::string LastErrorOf(const std::string& text) {
  // The second argument comes back at the front of each message, which is why the expected texts
  // begin with "s.zs:".
  const runner::ParseResult result = runner::ParseScript(text, "s.zs");
  // Both halves matter. The first catches a parser that reports an error yet still hands out a
  // script; the second catches follow-up errors and keeps front() below from being called on an
  // empty vector.
  if (result.script || result.errors.size() != 1) {
    // Returned as text because a fatal ASSERT needs a function that returns void. It cannot pass
    // by accident: the expected messages all start with "s.zs:".
    return "expected exactly one error, got " + std::to_string(result.errors.size());
  }
  // The size is exactly 1 here, so the first error is also the last.
  return result.errors.front();
}

// Each row is parsed on its own after the same five lines, so it may use the tasks app and tutor
// and their main windows, and no row sees another's declarations. In "click app.main twice" the
// command fills columns 1 to 5 and the window 7 to 14, so the extra word is at 16. A missing word
// is reported just past the end: "click" alone gives 6:6. A bad option value is reported at the
// value: button= starts at 16 and is seven characters long, so "top" is at 23.
TEST(ParseErrors, EachBadLineIsNamedWithWhatIsWrong) {
  const std::vector<BadLine> cases = {
      // Statements and their words.
      {"clik app.main", "6:1: error: unknown statement 'clik' (did you mean 'click'?)"},
      {"\"click\" app.main",
       "6:1: error: a line starts with a statement, such as 'task' or 'click'"},
      {"click",
       "6:6: error: 'click' needs a window (click WINDOW [button=left|right|middle] "
       "[area=client|nc])"},
      {"click app.main twice",
       "6:16: error: unexpected 'twice' after the click statement (click "
       "WINDOW [button=left|right|middle] [area=client|nc])"},
      {"click app.main buton=left",
       "6:16: error: 'click' takes no option 'buton=' (did you mean 'button='?) (click WINDOW "
       "[button=left|right|middle] [area=client|nc])"},
      {"window app.x pid=1",
       "6:14: error: 'window' takes no option 'pid=' (window NAME [task=TASK] "
       "[parent=WINDOW] [handle=N] [reply=N])"},
      {"click app.main button=top", "6:23: error: button= is left, right or middle"},
      {"click app.main area=nc area=nc", "6:24: error: option 'area=' is given twice"},
      {"click app.main area=", "6:20: error: option 'area=' has no value"},
      {"click app.main#comment", "6:15: error: '#' inside a word (a comment starts after a blank)"},
      {"heading", "6:8: error: 'heading' needs a text (heading TEXT)"},
      // Texts.
      {"lesson app \"Basics", "6:12: error: unterminated string"},
      {"lesson app \"a\\qb\"", "6:14: error: unknown escape '\\q' (use \\\" \\\\ \\n \\t \\xHH)"},
      {"lesson app \"\\x4\"", "6:13: error: '\\x' needs two hex digits"},
      {"lesson app Basics",
       "6:12: error: a lesson text is written in double quotes (or null, or a far pointer)"},
      // Names.
      {"click app.mian",
       "6:7: error: no window named 'app.mian' before this line (did you mean 'app.main'?)"},
      {"click tutor", "6:7: error: no window named 'tutor' before this line (that is a task)"},
      {"load ap", "6:6: error: no task named 'ap' before this line (did you mean 'app'?)"},
      {"click app.later\nwindow app.later",
       "6:7: error: no window named 'app.later' before this "
       "line"},
      {"window app.main", "6:8: error: window 'app.main' is already declared at line 2"},
      {"task tutor", "6:6: error: task 'tutor' is already declared at line 3"},
      {"window other.main",
       "6:8: error: window 'other.main' needs task=TASK, or a name that "
       "starts with its task and a dot"},
      {"task 9lives", "6:6: error: '9lives' is not a name: use letters, digits and '_'"},
      {"window app..x",
       "6:8: error: 'app..x' is not a name: use letters, digits and '_', parts "
       "joined by '.'"},
      {"task none", "6:6: error: 'none' is a reserved word and cannot name a task or a window"},
      {"destroy app.main\nclick app.main", "7:7: error: window 'app.main' is gone since line 6"},
      {"end app\ncall app TUTOR_LOCKKEYS 0", "7:6: error: task 'app' ended at line 6"},
      {"end app\nclick app.main", "7:7: error: window 'app.main' is gone since line 6"},
      // Calls and numbers.
      {"call tutor TUTOR_PUSHPERMISION",
       "6:12: error: the library exports no "
       "'TUTOR_PUSHPERMISION' (did you mean "
       "'TUTOR_PUSHPERMISSION'?)"},
      {"call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0",
       "6:12: error: TUTOR_PUSHPERMISSION takes 5 arguments: watched window, notify window, "
       "message, wParam, lParam; this line gives 4"},
      {"call tutor TUTOR_LOCKKEYS 1 2",
       "6:29: error: TUTOR_LOCKKEYS takes 1 argument: fLock; this "
       "line gives 2"},
      {"call tutor @11", "6:12: error: the library exports no '@11'"},
      {"call tutor TUTOR_LOCKKEYS 70000",
       "6:27: error: 70000 does not fit a 16-bit value (-32768 to 65535)"},
      {"call tutor TUTOR_LOCKKEYS 0x1G",
       "6:27: error: '0x1G' is not a 16-bit value (a number "
       "such as 12 or 0x0401, or a name such as WM_USER+1)"},
      {"call tutor TUTOR_RUNLESSON 0x0037:00G0",
       "6:28: error: '0x0037:00G0' is not a text (\"...\", null or a far pointer) (a number "
       "such as 12 or 0x0401, or a name such as WM_USER+1)"},
      {"call tutor TUTOR_RUNLESSON 0x00:7:0010",
       "6:28: error: '0x00:7:0010' is not a text (\"...\", null or a far pointer) (a number "
       "such as 12 or 0x0401, or a name such as WM_USER+1)"},
      {"call tutor TUTOR_LOCKKEYS WM_USERS+1",
       "6:27: error: 'WM_USERS+1' is not a 16-bit value "
       "(a number such as 12 or 0x0401, or a name such as "
       "WM_USER+1)"},
      {"call tutor TUTOR_INITIALIZE app.mian 0 0",
       "6:29: error: no window named 'app.mian' before this line (did you mean 'app.main'?)"},
      {"call app HOOKMOUSEPROC 0 WM_LBUTTONDOWN mousehook(app.x)",
       "6:51: error: no window named 'app.x' before this line"},
      // A key: a VK_ name near the word, with or without its VK_, or the key cap's word.
      {"key ENTER",
       "6:5: error: 'ENTER' is not a key (a letter or digit, a VK_ name or a code) (did you mean "
       "'VK_RETURN'?)"},
      {"key esc",
       "6:5: error: 'esc' is not a key (a letter or digit, a VK_ name or a code) (did you mean "
       "'VK_ESCAPE'?)"},
      {"key RETRUN",
       "6:5: error: 'RETRUN' is not a key (a letter or digit, a VK_ name or a code) (did you "
       "mean 'VK_RETURN'?)"},
      {"keydown VK_SPCAE",
       "6:9: error: 'VK_SPCAE' is not a key (a letter or digit, a VK_ name or a code) (did you "
       "mean 'VK_SPACE'?)"},
      {"key PAGEDOWN",
       "6:5: error: 'PAGEDOWN' is not a key (a letter or digit, a VK_ name or a code)"},
      {"task busy queue=0", "6:17: error: 0 does not fit a queue size (1 to 120)"},
      {"task busy peeks=maybe", "6:17: error: option 'peeks=' is yes or no"},
      {"task busy bits=16", "6:16: error: option 'bits=' is 32 or 64"},
      // Programs.
      {"program NOTEPAD.EXE as np",
       "6:9: error: the library starts only the tutor program, "
       "DURIZUZ.EXE; 'NOTEPAD.EXE' could never run"},
      {"program DURIZUZ.EXE t", "6:21: error: expected 'as' before the name of the program's task"},
      {"program DURIZUZ.EXE as t\nprogram durizuz as u",
       "7:9: error: program durizuz is already declared at line 6"},
      // Faults.
      {"fail GetParnet",
       "6:6: error: no Windows service named 'GetParnet' (did you mean "
       "'GetParent'?)"},
      {"fail FreeShared", "6:6: error: FreeShared cannot be made to fail"},
      {"fail PostMessage sometimes", "6:18: error: when to fail is next, always, nth=N or from=N"},
      {"fail PostMessage always nth=2", "6:25: error: give one of next, always, nth=N and from=N"},
      {"fail PostMessage nth=0", "6:22: error: 0 does not fit a call number (1 to 1000000)"},
      // Expectations.
      {"expect results 1",
       "6:8: error: cannot expect 'results': expect result, state, posted, received, swallowed, "
       "passed, started, lesson, call, calls, text, loaded or unloaded (did you mean 'result'?)"},
      {"expect result 1",
       "6:8: error: 'expect result' checks a call or a lesson, and line 5 is "
       "neither"},
      {"expect no result 1",
       "6:11: error: 'no' goes with posted, received, swallowed, passed, started, lesson and "
       "call"},
      {"expect state hwndTutr tutor.main",
       "6:14: error: TutorState has no field 'hwndTutr' (did "
       "you mean 'hwndTutor'?)"},
      {"expect no posted times=2", "6:18: error: 'no' and times= do not go together"},
      {"expect posted tutor.main WM_USER+1 0 0 extra",
       "6:40: error: unexpected 'extra' after the expect statement (expect [no] posted [WINDOW "
       "[MESSAGE [WPARAM [LPARAM]]]])"},
      {"expect started DURIZUZ.EXE", "6:16: error: a command line is written in double quotes"},
      {"expect lesson \"Basics\"",
       "6:8: error: 'expect lesson' needs the tutor program: program "
       "DURIZUZ.EXE as NAME"},
      // Numbers carry a sign only in front; an expected value fits what it is compared with.
      {"call tutor TUTOR_LOCKKEYS --5",
       "6:27: error: '--5' is not a 16-bit value (a number such as 12 or 0x0401, or a name such "
       "as WM_USER+1)"},
      {"call tutor TUTOR_LOCKKEYS 0x-5",
       "6:27: error: '0x-5' is not a 16-bit value (a number such as 12 or 0x0401, or a name such "
       "as WM_USER+1)"},
      {"call tutor TUTOR_LOCKKEYS 1\nexpect result 0x10001",
       "7:15: error: 0x10001 does not fit the 16-bit result of TUTOR_LOCKKEYS (-32768 to 65535)"},
      {"expect state msgTutor 0x10401",
       "6:23: error: 0x10401 does not fit the 16-bit field msgTutor (-32768 to 65535)"},
      {"call tutor TUTOR_TERMINATE\nexpect result 0",
       "7:8: error: 'expect result' checks the result of line 6, and TUTOR_TERMINATE returns "
       "nothing"},
      {"mouse app.main 65536", "6:16: error: 65536 does not fit a message (-32768 to 65535)"},
      // Blocks.
      {"end", "6:1: error: 'end' needs a task (end TASK), or closes a block, and no block is open"},
      {"repeat 1000001\nend", "6:8: error: 1000001 does not fit a repeat count (0 to 1000000)"},
      {"repeat 2\nwindow app.x\nend",
       "7:8: error: a declaration cannot stand inside a block: it would run again or later"},
      {"repeat 2\ndestroy app.main\nend",
       "7:9: error: destroying 'app.main' in a repeat block would destroy it again the next "
       "time"},
      {"repeat 2\nend app\nend",
       "7:5: error: ending 'app' in a repeat block would end it again the next time"},
      {"repeat 1000000\nrepeat 1000000\ncall tutor TUTOR_POPPERMISSION\nend\nend",
       "8:1: error: the script would run more than 10000000 steps (repeat blocks multiply)"},
      {"on bail", "6:1: error: 'on' starts a block: on request TASK"},
      {"on request tutor\nend\ncall tutor TUTOR_POPPERMISSION",
       "6:12: error: 'on request' names the task of the tutor program (program DURIZUZ.EXE as "
       "tutor)"},
      {"program DURIZUZ.EXE as t\non request t\ncall app TUTOR_POPPERMISSION\nend\nlesson app "
       "\"x\"",
       "8:6: error: inside 'on request t' only t runs: a call from app, which waits for the "
       "reply"},
      {"program DURIZUZ.EXE as t\non request t\nclick app.main\nend\nlesson app \"x\"",
       "8:7: error: inside 'on request t' only t runs: input for a window of app, which waits "
       "for the reply"},
      {"program DURIZUZ.EXE as t\non request t\nend app\nend\nlesson app \"x\"",
       "8:5: error: inside 'on request t' only that task runs, and 'end' can end only itself"},
      {"program DURIZUZ.EXE as t\non request t\nend t\ncall t TUTOR_POPPERMISSION\nend\nlesson "
       "app \"x\"",
       "9:1: error: nothing runs in t after its 'end' at line 8: close the block with 'end'"},
      {"program DURIZUZ.EXE as t\non request t\nend",
       "7:1: error: the 'on request' block needs a line after it that makes the request"},
      // After a block, the lines check what came before it, down to the call's name.
      {"program DURIZUZ.EXE as t\ncall tutor TUTOR_TERMINATE\non request t\ncall t "
       "TUTOR_LOCKKEYS 1\nend\nexpect result 0",
       "11:8: error: 'expect result' checks the result of line 7, and TUTOR_TERMINATE returns "
       "nothing"},
      {"repeat 2", "6:1: error: the repeat block has no 'end'"},
      // The library's Windows calls.
      {"expect calls\n  GetParnet app.main\nend",
       "7:3: error: no Windows service named 'GetParnet' (did you mean 'GetParent'?)"},
      {"expect calls\n  GetParent app.main app.main\nend",
       "7:22: error: GetParent takes 1 argument: window"},
      {"expect calls\n  heading none\nend", "7:3: error: no Windows service named 'heading'"},
      {"expect call FreeShared result=1", "6:24: error: FreeShared returns nothing"},
      {"expect call WinExec DURIZUZ.EXE",
       "6:21: error: the command line is written in double quotes"},
      {"expect no call UnhookWindowsHookEx mice",
       "6:36: error: 'mice' is not a hook: mouse, keyboard or a number"},
      {"expect call PostMessage app.main 0x10000",
       "6:34: error: 0x10000 does not fit the message (-32768 to 65535)"},
      {"expect text \"x\"",
       "6:8: error: 'expect text' checks the text a call passed, and line 5 passed none in double "
       "quotes"},
      {"expect unloaded times=2",
       "6:17: error: 'expect' takes no option 'times=' (expect unloaded)"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run shows all the rows
  // that differ.
  for (const BadLine& c : cases) {
    // Every row fails at this same source line, so the script lines are printed to tell which row
    // it was.
    EXPECT_EQ(LastErrorOf(std::string(kPreamble) + c.lines + "\n"), "s.zs:" + c.error)
        << "for the lines:\n"
        << c.lines;
  }
}

// The carriage return must count as part of the line end, not as text. In the first check the
// message points at column 5, right after the four letters of "note"; a carriage return taken for
// the text would give no error at all.
TEST(ParseErrors, AWindowsLineEndReadsLikeALineEnd) {
  // An empty note used to read as a statement of its own.
  EXPECT_EQ(LastErrorOf(std::string(kPreamble) + "note\r\n"),
            "s.zs:6:5: error: 'note' needs a text (note TEXT)");
  // A valid script this time. The names on the first two lines must come out without the carriage
  // return, and the heading has two blanks before it, so both kinds of trailing character have to
  // go.
  const runner::ParseResult crlf =
      runner::ParseScript("task app\r\nwindow app.main\r\nheading Two words  \r\n", "s.zs");
  // Stops the test here on failure, because the next line dereferences script. The message after
  // << is evaluated only when the check fails, so front() is not called on the empty list of a
  // good parse.
  ASSERT_TRUE(crlf.script) << crlf.errors.front();
  // The heading is the last line, so its step is expected at the back. get_if returns null instead
  // of throwing when the action is of another type, and the pointer stays valid as long as crlf
  // lives.
  const auto* say = std::get_if<runner::Say>(&crlf.script->steps.back().action);
  // Must be fatal: the next check reads through the pointer.
  ASSERT_NE(say, nullptr);
  // The blank between the words stays; only the end of the line is trimmed.
  EXPECT_EQ(say->text, "Two words");
}

// A full edit-distance table for two names of about 100 000 characters would need some ten
// thousand million cells. No time is measured here, so a return to that method would show as a
// very slow test and not as a failed comparison.
TEST(ParseErrors, ALongNameIsQuotedInPartAndSuggestedInTimeLinearInItsLength) {
  // Two lines of 100 000 characters each: a bounded distance, not a full one.
  const std::string name(100000, 'a');
  // One replaced character makes the name unknown but still close enough to be suggested.
  std::string near = name;
  // The change is at the very end, so a comparison from the front passes 100 003 equal characters,
  // "app." included, before it meets the difference.
  near.back() = 'b';
  const std::string error =
      LastErrorOf("task app\nwindow app." + name + "\nclick app." + near + "\n");
  // Both names are shortened in the middle and keep their ends. A cut that kept only the front
  // would print the same text twice and hide the final 'b'.
  EXPECT_EQ(error,
            "s.zs:3:7: error: no window named "
            "'app.aaaaaaaaaaaaaaaaaaaaaaaaaa...aaaaaaaaaaaaaaaaaaaaaaaaaaaaab' "
            "before this line (did you mean 'app.aaaaaaaaaaaaaaaaaaaaaaaaaa..."
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'?)");
}

// Leaves out kPreamble, whose lines would stand before the expectation.
TEST(ParseErrors, AnExpectationFirstHasNothingToCheck) {
  // The comment line counts for the numbering, hence 2:1, but gives the expectation nothing to
  // check.
  EXPECT_EQ(LastErrorOf("# nothing yet\nexpect no posted\n"),
            "s.zs:2:1: error: nothing has happened yet: an expectation follows the line it checks");
}

TEST(ParseErrors, EveryBadLineIsReportedInOrderAndNothingIsKept) {
  // "nobody" resembles no declared task, so its message ends without a suggestion, unlike the one
  // for 'clik'.
  const runner::ParseResult result =
      runner::ParseScript("task app\nclik app\nwindow app.main\nload nobody\nkey A\n", "s.zs");
  // The three good lines must not come back as a partial script.
  EXPECT_FALSE(result.script.has_value());
  // Comparing whole vectors checks number, order and wording at once. The parentheses around the
  // vector keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "s.zs:2:1: error: unknown statement 'clik' (did you mean 'click'?)",
                               "s.zs:4:6: error: no task named 'nobody' before this line",
                           }));
}

// A declaration with a bad option must still record its name; otherwise one mistake would bring an
// error for each later line that uses the window.
TEST(ParseErrors, ABadDeclarationDoesNotHideTheLinesThatUseIt) {
  // The window is still declared, so its later use raises no second error.
  const runner::ParseResult result =
      runner::ParseScript("task app\nwindow app.main handle=0\nclick app.main\n", "s.zs");
  EXPECT_EQ(result.errors, (std::vector<std::string>{
                               "s.zs:2:24: error: 0 does not fit a window handle (1 to 65535)",
                           }));
}

}  // namespace
