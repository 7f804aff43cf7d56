// What the Wine test programs share: one line per event or reply on stdout,
// commands from the test driver on stdin.
//
// Every line a program writes is an event the driver records; a reply to a
// command starts with "= " and the command's verb. Commands are read by a
// thread of their own and handed to the program's window thread as thread
// messages, so every library call is made from the thread that owns the
// windows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace probe {

// The thread message that carries one command line (a heap string).
constexpr UINT kCommandMessage = WM_APP + 0x20;

// Writes one line to stdout at once.
void Emit(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts the thread that reads stdin and posts each line to `thread`. An end
// of input posts "quit".
void StartCommandReader(DWORD thread);

// Runs the message loop; calls `handle` for each command line but those that
// every program answers: "quit" ends the loop, "bits" tells the process's
// bitness and whether it runs under WoW64 ("= bits 64 wow64=0"), "pid" its
// process id ("= pid 312"),
// "wow64-of WINDOW" whether the window's process does (1, 0, or -1 when it
// cannot be told), "where WINDOW" the screen point at the middle of the
// window's client area ("= where point=X,Y"), "move WINDOW X Y" puts the
// window's top left corner there.
int RunMessageLoop(void (*handle)(const std::string& command));

// `size` bytes shown so a table can name them: printable characters as they
// are, NUL as \0, a backslash as \\, anything else as \xNN.
std::string Escaped(const char* bytes, std::size_t size);

// The name of a mouse or keyboard message ("WM_LBUTTONDOWN"); nullptr for
// the messages the programs do not record.
const char* InputMessageName(UINT msg);

// The title of the main window of application instance 1, 2, ...: "ZEV app",
// "ZEV app 2", ...
std::string AppTitle(int instance);

// A window of the test programs by its short name: "app" (or "app2", ...),
// "app.child", "tutor", "bystander", "durizuz", "writer1" (a writer probe's,
// "writer2", ...); nullptr when there is none.
HWND FindTestWindow(const std::string& name);

// The verb of a command and the rest after one blank.
std::string Verb(const std::string& command);
std::string Rest(const std::string& command);
// The words of a text, split at each blank.
std::vector<std::string> Words(const std::string& text);

// Parses a number written in C (0x1F, 31).
unsigned long Number(const std::string& text);

// Reserves every free stretch of this process's address space of 64 KiB or
// more, so that no large allocation can succeed; ReleaseAddressSpace gives
// it back.
std::vector<void*> ReserveFreeAddressSpace();
void ReleaseAddressSpace(const std::vector<void*>& reserved);

// A window that is not activated when it is shown.
HWND CreateTestWindow(const char* className, const char* title, WNDPROC proc, int x, int y,
                      int width, int height, bool activate);

}  // namespace probe
