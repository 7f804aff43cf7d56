// The task program's connection to the session runner: one TCP connection to
// the address in ZEV_RUNNER, lines in both directions.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zevtask {

class Link {
 public:
  // Connects; false when ZEV_RUNNER is missing or nobody answers.
  bool Connect();

  // Signalled when a line may have arrived or the runner has gone.
  HANDLE event() const { return event_; }

  // Sends one line (a newline is added). Blocks until it is written.
  void Send(std::string_view line);

  // An event line: "! TICKS " and the text.
  void Event(std::string_view text);

  // The next complete line that has arrived, if any; `closed` turns true
  // once the runner has gone. One line at a time, so that a command whose
  // handling waits for more commands (a lesson request) takes them in order.
  bool Poll(std::string& line, bool& closed);

  // Waits for the next complete line; empty when the runner has gone.
  std::string Await();

 private:
  void Fill(bool& closed);

  SOCKET socket_ = INVALID_SOCKET;
  HANDLE event_ = nullptr;
  std::string pending_;
};

// Words joined by blanks: one line, or part of one.
std::string Join(std::initializer_list<std::string_view> words);

// A number as the lines write it: "0x6C".
std::string Hex(std::uintptr_t value);

// A window handle cut to the 16 bits the library keeps, as the lines name it.
inline std::uintptr_t Cut(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd) & 0xFFFFU; }

// The performance counter: one clock for every process of the session.
std::int64_t Ticks();

}  // namespace zevtask
