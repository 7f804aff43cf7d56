// A reference model of the library, written as plainly as the library's
// algorithms can be put: the permission stack is a chain whose records shift
// node by node, with recursive PushDown, PullUp and Count; the lookup climbs
// one parent at a time; the hook procedures test in their documented order.
//
// The model shares nothing with the library but the Windows types and the
// library's own choices (frame/choices.h), which are stated once for both. It
// does not simulate Windows either: every service it needs goes to a `Windows` object
// (in the differential tests, a replay of what the library did), and it takes
// the answers it gets. So for any sequence of export calls it states every
// result, every Windows call in order with its arguments, and the state.
//
// Where the plain algorithm would misbehave the model says what must happen
// instead, the same way the library promises it:
//  - a push whose record or node cannot be allocated returns kPushFailed,
//    leaves the stack exactly as it was, and when the stack is empty removes
//    again the hooks that this push installed;
//  - with kWepReleasesPermissions, WEP removes the installed hooks, mouse
//    first, and frees every record and node; it returns 1;
//  - a mouse hook call whose MOUSEHOOKSTRUCT cannot be read passes on;
//  - TUTOR_RUNLESSON refuses (returns kLessonRefused) a text that names no
//    memory or has no NUL before the end of its memory, before it reads or
//    writes anything, and on the start path a text with more than
//    kMaxStartedLessonChars characters before its first '(' once rewritten.
//
// Count is 16 bits wide as the algorithm states it, so a chain of 65536
// records counts as empty: there the model's pops differ from the library's,
// whose count is full width (Differential.DeepStack shows where). The model
// recurses one level per record, so long stacks need a large thread stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/choices.h"
#include "frame/win_types.h"

namespace model {

using zev::BOOL;
using zev::DWORD;
using zev::FARPROC;
using zev::HHOOK;
using zev::HINSTANCE;
using zev::HTASK;
using zev::HWND;
using zev::INT16;
using zev::LPARAM;
using zev::LPSTR;
using zev::LRESULT;
using zev::UINT;
using zev::WORD;
using zev::WPARAM;

// Everything the model asks of the world around it. The eleven services, the
// local heap and the shared heap, and the caller's memory.
class Windows {
 public:
  virtual ~Windows() = default;

  virtual FARPROC GetProcAddress(HINSTANCE instance, std::string_view name) = 0;
  virtual HHOOK SetWindowsHookEx(INT16 idHook, FARPROC proc, HINSTANCE instance, HTASK task) = 0;
  virtual BOOL UnhookWindowsHookEx(HHOOK hook) = 0;
  virtual LRESULT CallNextHookEx(HHOOK hook, INT16 code, WPARAM wParam, LPARAM lParam) = 0;
  virtual BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual HWND GetParent(HWND hwnd) = 0;
  virtual HWND GetActiveWindow() = 0;
  virtual BOOL IsWindow(HWND hwnd) = 0;
  // `buffer` holds what the caller expects the buffer to hold, and gets what
  // wsprintf wrote.
  virtual INT16 wsprintf(std::string_view format, LPSTR text, std::string& buffer) = 0;
  virtual UINT WinExec(std::string_view commandLine, UINT show) = 0;

  virtual BOOL LocalInit(WORD dataSegment, WORD bytes) = 0;
  // Whether a block of shared memory can be had; the model keeps its own
  // objects, the answer only decides whether it may.
  virtual bool AllocShared(std::size_t bytes) = 0;
  virtual void FreeShared() = 0;

  // The bytes from `text` to the end of its segment, or nothing when the
  // pointer names no memory.
  virtual std::optional<std::string> CallerMemory(LPSTR text) = 0;
  // What the model left in that memory after rewriting it.
  virtual void CallerMemoryRewritten(LPSTR text, std::string_view bytes) = 0;
  // The window field of the MOUSEHOOKSTRUCT at `lParam`, or nothing when it
  // cannot be read.
  virtual std::optional<HWND> MouseHookWindow(LPARAM lParam) = 0;
};

struct PermissionValues {
  HWND hwndWatch;
  HWND hwndNotify;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const PermissionValues&) const = default;
};

// The library's state as its callers could know it.
struct State {
  HINSTANCE hInstLib = 0;
  BOOL fUnlocked = 0;
  HHOOK hhkMouse = 0;
  HHOOK hhkKeyboard = 0;
  HWND hwndTutor = 0;
  UINT msgTutor = 0;
  WPARAM wParamTutor = 0;
  std::vector<PermissionValues> records;  // newest first
  std::size_t recordsAllocated = 0;       // blocks held for records
  std::size_t nodesAllocated = 0;         // blocks held for nodes besides the first
  bool operator==(const State&) const = default;
};

std::string Describe(const State& state);
// One line per field that differs, naming both values; empty when equal.
std::string Difference(const State& expected, const State& actual);

class Library {
 public:
  explicit Library(Windows& windows) : windows_(windows) {}
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The loader's entry point, then the ten exports.
  INT16 LibEntry(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
  BOOL TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam,
                            LPARAM lParam);
  BOOL TUTOR_POPPERMISSION();
  void TUTOR_TERMINATE();
  LRESULT HOOKMOUSEPROC(INT16 code, WPARAM wParam, LPARAM lParam);
  UINT TUTOR_RUNLESSON(LPSTR lpszLesson);
  void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam);
  BOOL TUTOR_LOCKKEYS(BOOL fLock);
  INT16 WEP(INT16 nExitType);
  INT16 LIBMAIN(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
  LRESULT HOOKKEYPROC(INT16 code, WPARAM wParam, LPARAM lParam);

  // Calls an export (or "LibEntry") by name with its arguments as unsigned
  // values of their own widths, in the order of the declaration. Returns the
  // result zero-extended from its width (0 for the exports without one), or
  // nothing when the name or the number of arguments is wrong.
  std::optional<DWORD> Invoke(std::string_view name, std::span<const DWORD> args);

  State Snapshot() const;

  // For setting up measurements and long stacks: the chain that `count`
  // more pushes of `values` leave (the first through the export, installing
  // any missing hook), built in linear time. Aborts when an allocation is
  // refused.
  void BuildStack(std::size_t count, const PermissionValues& values);

 private:
  struct Permission {
    HWND hwndWatch;
    HWND hwndNotify;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  struct Node {
    Permission* perm = nullptr;
    Node* next = nullptr;
  };

  // The stack, applied to `state_.permissions`.
  bool Push(Permission* record);
  Permission* Pop();
  bool PushDown(Node& node);
  void PullUp(Node& node);
  static WORD Count(const Node& node);

  Permission* NewPermission();
  void DeletePermission(Permission* record);
  Node* NewNode();
  void DeleteNode(Node* node);

  HHOOK InstallHook(INT16 type, std::string_view procName);
  void RemoveHook(HHOOK& handle);
  BOOL NotifyIfWatched(HWND window);
  static void ReplaceChar(char* text, char from, char to);
  static bool IsInterceptedMouseMessage(UINT message);
  void DiscardChain();

  struct TutorState {
    HINSTANCE hInstLib = 0;
    BOOL fUnlocked = 0;
    HHOOK hhkMouse = 0;
    HHOOK hhkKeyboard = 0;
    HWND hwndTutor = 0;
    Node permissions;
    UINT msgTutor = 0;
    WPARAM wParamTutor = 0;
  };

  Windows& windows_;
  TutorState state_;
  std::size_t recordsAllocated_ = 0;
  std::size_t nodesAllocated_ = 0;
};

}  // namespace model
