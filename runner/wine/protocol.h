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

// How a window received a message.
inline constexpr std::string_view kPosted = "posted";
inline constexpr std::string_view kSent = "sent";
inline constexpr std::string_view kInput = "input";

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
