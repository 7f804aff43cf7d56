/*
 * Keeps a stack of permissions and uses it to decide whether a mouse or keyboard event is
 * swallowed. The first push installs both hooks and the pop that empties the stack removes them.
 * In between, each hook procedure passes its window to NotifyIfWatched, which looks for a matching
 * record and posts that record's message. All of it works on g_state, so Load must come before the
 * first push, because the hooks are installed with the instance it stores.
 */
#include "tests/benchmarks/literal.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "frame/windows_services.h"

namespace literal {

// The top node is a member here, not a pointer, so an empty stack is a top node whose perm is
// null. Between calls, each node further down holds a record.
TutorState g_state;

namespace {

namespace win = zev::win;

enum class Action : std::uint8_t { Intercept, PassOn };
struct Row {
  UINT message;
  Action action;
};
// Rows marked PassOn give the same answer as a message with no row at all. The difference is in
// the work: a message that is absent costs all sixteen comparisons.
constexpr std::array<Row, 16> kMouseTable = {{
    {zev::WM_MOUSEACTIVATE, Action::Intercept},
    {zev::WM_NCLBUTTONDOWN, Action::Intercept},
    {zev::WM_NCLBUTTONDBLCLK, Action::Intercept},
    {zev::WM_NCRBUTTONDOWN, Action::Intercept},
    {zev::WM_NCRBUTTONDBLCLK, Action::Intercept},
    {zev::WM_NCMBUTTONDOWN, Action::Intercept},
    {zev::WM_NCMBUTTONDBLCLK, Action::Intercept},
    {zev::WM_LBUTTONDOWN, Action::Intercept},
    {zev::WM_LBUTTONUP, Action::PassOn},
    {zev::WM_LBUTTONDBLCLK, Action::Intercept},
    {zev::WM_RBUTTONDOWN, Action::Intercept},
    {zev::WM_RBUTTONUP, Action::PassOn},
    {zev::WM_RBUTTONDBLCLK, Action::Intercept},
    {zev::WM_MBUTTONDOWN, Action::Intercept},
    {zev::WM_MBUTTONUP, Action::PassOn},
    {zev::WM_MBUTTONDBLCLK, Action::Intercept},
}};

// Builds a zeroed T in a block from the shared heap. Free gives the block back without running a
// destructor, so T must not need one.
template <typename T>
T* Allocate() {
  void* block = win::AllocShared(sizeof(T));
  if (block == nullptr) {
    std::abort();
  }
  return new (block) T{};
}

void Free(void* block) { win::FreeShared(block); }

HHOOK InstallHook(INT16 type, const char* procName) {
  const zev::FARPROC proc = win::GetProcAddress(g_state.hInstLib, procName);
  return win::SetWindowsHookEx(type, proc, g_state.hInstLib, 0);
}

LRESULT PassOn(HHOOK hook, INT16 code, WPARAM wParam, LPARAM lParam) {
  return win::CallNextHookEx(hook, code, wParam, lParam);
}

bool InTableAsIntercept(UINT message) {
  for (const Row& row : kMouseTable) {
    if (row.message == message) {
      return row.action == Action::Intercept;
    }
  }
  return false;
}

}  // namespace

// ---- The stack ----------------------------------------------------------

void Push(Permission* record) {
  // Copies each record one node down, which leaves the top record in two places, so the top can be
  // overwritten. Pushing C on A, B gives A, A, B and then C, A, B.
  PushDown(g_state.permissions);
  g_state.permissions.perm = record;
}

void PushDown(PermissionNode& node) {
  if (node.perm == nullptr) {
    return;
  }
  if (node.next == nullptr) {
    node.next = Allocate<PermissionNode>();
  }
  // The deeper nodes must move first, or the assignment below would overwrite a record not yet
  // copied. The recursion ends at the empty node just added at the tail.
  PushDown(*node.next);
  node.next->perm = node.perm;
}

// The record passes to the caller, who must free it. On an empty stack the result is null and
// nothing changes.
Permission* Pop() {
  Permission* result = g_state.permissions.perm;
  PullUp(g_state.permissions);
  return result;
}

void PullUp(PermissionNode& node) {
  if (node.next == nullptr) {
    node.perm = nullptr;
    return;
  }
  // The record is taken from the next node before the recursion replaces it there. C, A, B becomes
  // A, B and an empty last node.
  node.perm = node.next->perm;
  PullUp(*node.next);
  // Only the old last node comes back empty, so just its predecessor frees it and becomes the new
  // tail.
  if (node.next->perm == nullptr) {
    Free(node.next);
    node.next = nullptr;
  }
}

WORD Count(const PermissionNode& node) {
  if (node.perm == nullptr) {
    return 0;
  }
  if (node.next == nullptr) {
    return 1;
  }
  return static_cast<WORD>(1 + Count(*node.next));
}

// ---- Pushing and popping --------------------------------------------------

BOOL TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A handle that is still 0 is tried again at each push, while an installed hook is kept for the
  // whole life of the stack.
  if (g_state.hhkMouse == 0) {
    g_state.hhkMouse = InstallHook(zev::WH_MOUSE, "HOOKMOUSEPROC");
  }
  if (g_state.hhkKeyboard == 0) {
    g_state.hhkKeyboard = InstallHook(zev::WH_KEYBOARD, "HOOKKEYPROC");
  }
  auto* record = Allocate<Permission>();
  record->hwndWatch = hwndWatch;
  record->hwndNotify = hwndNotify;
  record->msg = msg;
  record->wParam = wParam;
  record->lParam = lParam;
  Push(record);
  return 1;
}

BOOL TUTOR_POPPERMISSION() {
  // Returns 0 only when there was nothing to pop. Popping the last record still returns 1, after
  // the hooks are gone.
  if (Count(g_state.permissions) == 0) {
    return 0;
  }
  Free(Pop());
  if (Count(g_state.permissions) != 0) {
    return 1;
  }
  if (g_state.hhkMouse != 0) {
    win::UnhookWindowsHookEx(g_state.hhkMouse);
    // Cleared so that the next push installs the hook again.
    g_state.hhkMouse = 0;
  }
  if (g_state.hhkKeyboard != 0) {
    win::UnhookWindowsHookEx(g_state.hhkKeyboard);
    g_state.hhkKeyboard = 0;
  }
  return 1;
}

// ---- The lookup -----------------------------------------------------------

BOOL NotifyIfWatched(HWND window) {
  HWND w = window;
  while (true) {
    if (w == 0) {
      return 0;
    }
    // The whole stack is searched for one window before its parent is tried. A record for the
    // window itself therefore wins over a newer one for its parent, and among records for the same
    // window the newest wins.
    for (const PermissionNode* node = &g_state.permissions;
         node != nullptr && node->perm != nullptr; node = node->next) {
      const Permission& p = *node->perm;
      if (p.hwndWatch == w) {
        win::PostMessage(p.hwndNotify, p.msg, p.wParam, p.lParam);
        return 1;
      }
    }
    w = win::GetParent(w);
  }
}

// ---- The hook procedures --------------------------------------------------

LRESULT HOOKMOUSEPROC(INT16 code, WPARAM wParam, LPARAM lParam) {
  // For a mouse hook, wParam is the message number. The tests run from cheapest to dearest, so a
  // mouse move is passed on before lParam is resolved or the stack is searched.
  if (code == zev::HC_NOREMOVE) {
    return PassOn(g_state.hhkMouse, code, wParam, lParam);
  }
  if (code < 0) {
    return PassOn(g_state.hhkMouse, code, wParam, lParam);
  }
  if (!InTableAsIntercept(wParam)) {
    return PassOn(g_state.hhkMouse, code, wParam, lParam);
  }
  if (g_state.fUnlocked != 0) {
    return PassOn(g_state.hhkMouse, code, wParam, lParam);
  }
  HWND target = 0;
  if (!win::MouseHookWindow(lParam, target)) {
    return PassOn(g_state.hhkMouse, code, wParam, lParam);
  }
  if (NotifyIfWatched(target) != 0) {
    // A nonzero return from the hook keeps the message from its target window.
    return 1;
  }
  return PassOn(g_state.hhkMouse, code, wParam, lParam);
}

// There is no table here: while the lock is on, any key is looked up, starting from the active
// window, since a keyboard hook is given no window.
LRESULT HOOKKEYPROC(INT16 code, WPARAM wParam, LPARAM lParam) {
  if (code == zev::HC_NOREMOVE) {
    return PassOn(g_state.hhkKeyboard, code, wParam, lParam);
  }
  if (code < 0) {
    return PassOn(g_state.hhkKeyboard, code, wParam, lParam);
  }
  if (g_state.fUnlocked != 0) {
    return PassOn(g_state.hhkKeyboard, code, wParam, lParam);
  }
  if (NotifyIfWatched(win::GetActiveWindow()) != 0) {
    return 1;
  }
  return PassOn(g_state.hhkKeyboard, code, wParam, lParam);
}

// ---- The tutor link and the lock ------------------------------------------

void ReplaceChar(char* text, char from, char to) {
  // The step past a replaced character happens even when `to` is the terminator, so the loop runs
  // on to the original end and replaces later matches too.
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == from) {
      *p = to;
    }
  }
}

void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam) {
  g_state.hwndTutor = hwndTutor;
  g_state.msgTutor = msg;
  g_state.wParamTutor = wParam;
}

void TUTOR_TERMINATE() {
  g_state.hwndTutor = 0;
  while (TUTOR_POPPERMISSION() != 0) {
  }
}

UINT TUTOR_RUNLESSON(LPSTR lpszLesson) {
  char* text = win::ResolveFar(lpszLesson).data;
  // The edits are made in the caller's own memory, and the tutor receives the same pointer. "Bob!s
  // (2)" then reads as "Bob's ", cut at the bracket.
  ReplaceChar(text, '!', '\'');
  ReplaceChar(text, '(', '\0');
  if (g_state.hwndTutor != 0) {
    if (win::IsWindow(g_state.hwndTutor) != 0) {
      const LRESULT reply = win::SendMessage(g_state.hwndTutor, g_state.msgTutor,
                                             g_state.wParamTutor, static_cast<LPARAM>(lpszLesson));
      // Only the low 16 bits of the reply are returned: 0x12345678 gives 0x5678.
      return static_cast<UINT>(static_cast<zev::DWORD>(reply) & 0xFFFFU);
    }
    // The tutor's window is gone, so its link and permissions are dropped before the program is
    // started afresh below.
    TUTOR_TERMINATE();
  }
  char commandLine[100];
  win::wsprintf(commandLine, "DURIZUZ.EXE \"%s\"", lpszLesson);
  return win::WinExec(commandLine, zev::SW_SHOW);
}

BOOL TUTOR_LOCKKEYS(BOOL fLock) {
  // The flag is stored inverted, so a freshly loaded state counts as locked: a first call with 0
  // returns 1 and unlocks.
  const BOOL before = g_state.fUnlocked == 0 ? 1 : 0;
  g_state.fUnlocked = fLock == 0 ? 1 : 0;
  return before;
}

// ---- Setting up -----------------------------------------------------------

void Load(HINSTANCE hInst) {
  // Forgets any chain without freeing it, so a standing stack has to go through DiscardStack
  // first.
  g_state = TutorState{};
  g_state.hInstLib = hInst;
}

void BuildStack(std::size_t count, const Permission& record) {
  // Expects an empty stack, as it writes from the top node down. A count of 3 fills the top node
  // and adds two more. No hooks are installed.
  PermissionNode* last = &g_state.permissions;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      last->next = Allocate<PermissionNode>();
      last = last->next;
    }
    last->perm = Allocate<Permission>();
    *last->perm = record;
  }
}

void DiscardStack() {
  // The top node lives inside g_state, so only its record is freed. The others are walked in a
  // loop, which needs no deep call stack, and each link is read before its node is freed.
  PermissionNode* node = g_state.permissions.next;
  Free(g_state.permissions.perm);
  while (node != nullptr) {
    PermissionNode* next = node->next;
    Free(node->perm);
    Free(node);
    node = next;
  }
  g_state.permissions = PermissionNode{};
}

}  // namespace literal
