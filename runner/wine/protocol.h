// The lines that pass between the session runner and its task program under
// Wine, over one TCP connection per process.
//
// The task program speaks first: "hello task TOKEN PID" (started by the
// runner) or "hello program PID SHOW COMMAND-LINE" (started by WinExec as
// DURIZUZ.EXE). After that the runner sends one command at a time and reads
// its one reply, which starts with "= " and the command's verb. Everything
// else the program writes is an event, "! TICKS WHAT ...", written the moment
// it happens; TICKS is the performance counter, one clock for every process,
// so that the runner can put the events of several processes in order.
//
// Numbers are written in C (0x006C, 12); texts as hex, so that any byte,
// blanks and NULs included, crosses unchanged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevtask {

// The environment variable that tells every task program, and the programs
// they start, where the runner listens: "127.0.0.1:PORT".
inline constexpr const char* kRunnerAddress = "ZEV_RUNNER";

// The file name the library starts; a task program under this name is a
// program instance rather than a task.
inline constexpr std::string_view kProgramFile = "DURIZUZ.EXE";

// The X window of a Wine window, which Wine keeps as a window property.
inline constexpr const char* kXWindowProperty = "__wine_x11_whole_window";

// How a window received a message, the last word of a recv event.
inline constexpr std::string_view kPosted = "posted";
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kInput = "input";

// ---- The verbs ------------------------------------------------------------------

// The first word of a line, and how many words a line of it has, its own
// included: exactly, or at least (the arguments of a call).
struct Verb {
  std::string_view word;
  std::size_t words;
  bool orMore = false;

  // Whether the words are a line of this verb.
  template <typename Word>
  bool Fits(const std::vector<Word>& w) const {
    return !w.empty() && w[0] == word && (orMore ? w.size() >= words : w.size() == words);
  }
  bool operator==(std::string_view other) const { return word == other; }
};

// A line of the verb, with the words after it.
inline std::string Line(const Verb& verb, std::initializer_list<std::string_view> rest = {}) {
  std::string line(verb.word);
  for (const std::string_view w : rest) {
    line.append(" ").append(w);
  }
  return line;
}

// The task program's first line, "hello task TOKEN PID" or "hello program
// PID SHOW COMMAND-LINE", and the runner's answer, "= hello ...".
inline constexpr Verb kHello{"hello", 2, true};
inline constexpr Verb kHelloTask{"hello", 4};
inline constexpr Verb kHelloProgram{"hello", 5};
inline constexpr std::string_view kTaskRole = "task";
inline constexpr std::string_view kProgramRole = "program";

// A reply: "= VERB ..."; an event: "! TICKS VERB ...".
inline constexpr std::string_view kReplyMark = "=";
inline constexpr std::string_view kEventMark = "!";

// The commands, runner to task program (win32/task/task_main.cpp says what
// each does and answers).
namespace command {
inline constexpr Verb kWindow{"window", 7};  // X Y W H REPLY TITLE
inline constexpr Verb kChild{"child", 6};    // PARENT SLOT SLOTS REPLY TITLE
inline constexpr Verb kLoad{"load", 1};
inline constexpr Verb kUnload{"unload", 1};
inline constexpr Verb kCall{"call", 2, true};            // ORDINAL ARG...
inline constexpr std::string_view kRefused = "refused";  // a call's answer instead of a result
inline constexpr Verb kSync{"sync", 1};
inline constexpr Verb kPoint{"point", 4};        // HWND client|nc VARIANT
inline constexpr Verb kActivate{"activate", 2};  // HWND
inline constexpr Verb kDeactivate{"deactivate", 1};
inline constexpr Verb kLift{"lift", 4};      // X Y BUTTON
inline constexpr Verb kCursor{"cursor", 3};  // X Y: the pointer goes there, a button held or not
inline constexpr Verb kType{"type", 3};      // VK down|up
inline constexpr Verb kForeground{"foreground", 1};
inline constexpr Verb kDestroy{"destroy", 2};  // HWND
inline constexpr Verb kState{"state", 2};      // ADDRESS
inline constexpr Verb kEnd{"end", 1};
inline constexpr Verb kReply{"reply", 1};
inline constexpr Verb kHold{"hold", 1};    // its message loop takes no posted message
inline constexpr Verb kPump{"pump", 1};    // it takes them again, and at once
inline constexpr Verb kPeeks{"peeks", 1};  // it peeks at each input message before taking it
inline constexpr Verb kFail{"fail", 4};    // SERVICE once|from N
inline constexpr Verb kClear{"clear", 2};  // SERVICE|all
inline constexpr std::string_view kOnce = "once";  // a rule of fail
inline constexpr std::string_view kFrom = "from";
inline constexpr std::string_view kAll = "all";  // every service, of clear
// The answer to a command the program does not know: "= unknown LINE".
inline constexpr std::string_view kUnknown = "unknown";
}  // namespace command

// The events, task program to runner, as the words after "! TICKS"
// (win32/task/desk.h, library.h and seams.h say when each is reported).
// "started" and "ended" the runner makes itself, when a program says hello
// and when a connection closes.
namespace event {
inline constexpr Verb kEnter{"enter", 2, true};      // ORDINAL ARG...
inline constexpr Verb kLeave{"leave", 3};            // ORDINAL RESULT
inline constexpr Verb kText{"text", 2};              // HEX
inline constexpr Verb kReceived{"recv", 6};          // HWND MSG WPARAM LPARAM HOW
inline constexpr Verb kInput{"input", 7};            // mouse|key HWND MSG WPARAM LPARAM VERDICT
inline constexpr Verb kWindow{"window", 3};          // HWND XWINDOW: a program's window
inline constexpr Verb kGone{"gone", 2};              // HWND
inline constexpr Verb kLesson{"lesson", 2};          // HEX: a program's lesson at its start
inline constexpr Verb kRequest{"request", 3};        // WPARAM HEX: a lesson request
inline constexpr Verb kService{"service", 4, true};  // NAME FAILED ARG... TEXT
inline constexpr Verb kServed{"served", 4};          // NAME RESULT OUTPUT
inline constexpr Verb kStarted{"started", 3};        // HEX SHOW
inline constexpr Verb kEnded{"ended", 1};
}  // namespace event

// What the hooks decided of input, and which input it was (the last and the
// second word of an input event).
inline constexpr std::string_view kSwallowed = "swallowed";
inline constexpr std::string_view kPassed = "passed";
inline constexpr std::string_view kMouse = "mouse";
inline constexpr std::string_view kKey = "key";

inline std::string ToHex(std::string_view bytes) {
  constexpr const char* kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size() + 1);
  out.push_back('x');  // never an empty word
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(kDigits[u >> 4U]);
    out.push_back(kDigits[u & 0x0FU]);
  }
  return out;
}

inline std::optional<std::string> FromHex(std::string_view word) {
  if (word.empty() || word.front() != 'x' || word.size() % 2 == 0) {
    return std::nullopt;
  }
  auto nibble = [](char c) -> int {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 1; i + 1 < word.size(); i += 2) {
    const int high = nibble(word[i]);
    const int low = nibble(word[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

// Takes the first complete line, without its newline, from what has arrived;
// false while none has.
inline bool TakeLine(std::string& arrived, std::string& line) {
  const std::size_t eol = arrived.find('\n');
  if (eol == std::string::npos) {
    return false;
  }
  line.assign(arrived, 0, eol);
  arrived.erase(0, eol + 1);
  return true;
}

// The words of a line, split at blanks.
inline std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) {
      break;
    }
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// A number written in C: decimal or 0x hex, unsigned, at most 64 bits.
inline std::optional<std::uint64_t> Number(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  if (word.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : word) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0 || digit >= base) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// A number of a reply or a report, as the 32 bits it stands for; 0 for a
// word that is none.
inline std::uint32_t Number32(std::string_view word) {
  return static_cast<std::uint32_t>(Number(word).value_or(0));
}

}  // namespace zevtask
