/*
 * Carries out the library's calls on plain C++ state and sends each Windows call through windows_,
 * so results, calls and state can be compared with the library's. Invoke picks a method by name
 * and narrows its arguments; Snapshot copies out the resulting state. Permissions live in a linked
 * chain, newest first, whose first node is part of state_: pushes and pops shift records along it,
 * and both hook procedures search it. LibEntry has to run before the first push, because it clears
 * the state and stores the instance used to install hooks.
 */
#include "tests/model/model.h"

#include <array>
#include <cstdlib>
#include <sstream>

#include "tests/model/trace.h"

namespace model {
namespace {

constexpr INT16 kMouseHook = 7;
constexpr INT16 kKeyboardHook = 2;
constexpr INT16 kNoRemove = 3;
constexpr UINT kShow = 5;
constexpr std::string_view kCommandLineFormat = "DURIZUZ.EXE \"%s\"";

enum class Action : std::uint8_t { Intercept, PassOn };
struct MouseRow {
  UINT message;
  Action action;
};
// A message without a row is passed on too: 0x0202 is passed on by its row, 0x0200 (mouse move) by
// having none.
constexpr std::array<MouseRow, 16> kMouseTable = {{
    {0x0021, Action::Intercept},  // WM_MOUSEACTIVATE
    {0x00A1, Action::Intercept},  // WM_NCLBUTTONDOWN
    {0x00A3, Action::Intercept},  // WM_NCLBUTTONDBLCLK
    {0x00A4, Action::Intercept},  // WM_NCRBUTTONDOWN
    {0x00A6, Action::Intercept},  // WM_NCRBUTTONDBLCLK
    {0x00A7, Action::Intercept},  // WM_NCMBUTTONDOWN
    {0x00A9, Action::Intercept},  // WM_NCMBUTTONDBLCLK
    {0x0201, Action::Intercept},  // WM_LBUTTONDOWN
    {0x0202, Action::PassOn},     // WM_LBUTTONUP
    {0x0203, Action::Intercept},  // WM_LBUTTONDBLCLK
    {0x0204, Action::Intercept},  // WM_RBUTTONDOWN
    {0x0205, Action::PassOn},     // WM_RBUTTONUP
    {0x0206, Action::Intercept},  // WM_RBUTTONDBLCLK
    {0x0207, Action::Intercept},  // WM_MBUTTONDOWN
    {0x0208, Action::PassOn},     // WM_MBUTTONUP
    {0x0209, Action::Intercept},  // WM_MBUTTONDBLCLK
}};

// Argument values arrive as unsigned values of their own widths.
WORD Word(DWORD v) { return static_cast<WORD>(v & 0xFFFFU); }
// The sign matters to the hook procedures: 0x8000 becomes -32768 and takes their negative-code
// path.
INT16 Int16(DWORD v) { return static_cast<INT16>(Word(v)); }
LPARAM Long(DWORD v) { return static_cast<LPARAM>(v); }
// Keeps the low 16 bits, so -1 comes back as 0xFFFF; FromLong would give 0xFFFFFFFF.
DWORD FromWord(std::int32_t v) { return static_cast<DWORD>(v) & 0xFFFFU; }
DWORD FromLong(std::int32_t v) { return static_cast<DWORD>(v); }

std::string DescribeRecords(const std::vector<PermissionValues>& records) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PermissionValues& r = records[i];
    out << (i == 0 ? "" : ", ") << "{watch " << Hex(r.hwndWatch) << " notify " << Hex(r.hwndNotify)
        << " msg " << Hex(r.msg) << " wParam " << Hex(r.wParam) << " lParam "
        << Hex(static_cast<DWORD>(r.lParam)) << "}";
  }
  out << "]";
  return out.str();
}

// Both lists when they are short; for long ones, their lengths and the first
// record that differs.
std::string RecordsDifference(const std::vector<PermissionValues>& expected,
                              const std::vector<PermissionValues>& actual) {
  constexpr std::size_t kShort = 8;
  if (expected.size() <= kShort && actual.size() <= kShort) {
    return "expected " + DescribeRecords(expected) + ", got " + DescribeRecords(actual);
  }
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
    ++i;
  }
  std::string out = "expected " + std::to_string(expected.size()) + ", got " +
                    std::to_string(actual.size()) + "; ";
  // One list is the start of the other, so there is no differing record to show, and indexing both
  // at i would run off the shorter one. With 65536 expected and 65535 got, i stops at 65535.
  if (i == expected.size() || i == actual.size()) {
    return out + "the first " + std::to_string(i) + " (newest first) agree";
  }
  return out + "record " + std::to_string(i + 1) + " (newest first) is " +
         DescribeRecords({expected[i]}) + " against " + DescribeRecords({actual[i]});
}

}  // namespace

std::string Describe(const State& s) {
  std::ostringstream out;
  out << "hInstLib " << Hex(s.hInstLib) << ", fUnlocked " << s.fUnlocked << ", hhkMouse "
      << Hex(s.hhkMouse) << ", hhkKeyboard " << Hex(s.hhkKeyboard) << ", hwndTutor "
      << Hex(s.hwndTutor) << ", msgTutor " << Hex(s.msgTutor) << ", wParamTutor "
      << Hex(s.wParamTutor) << ", records " << DescribeRecords(s.records) << ", "
      << s.recordsAllocated << " record blocks, " << s.nodesAllocated << " node blocks";
  return out.str();
}

// Equal states give an empty string; otherwise there is one line per differing field, in the order
// below.
std::string Difference(const State& expected, const State& actual) {
  std::ostringstream out;
  auto field = [&out](const char* name, DWORD want, DWORD got) {
    if (want != got) {
      out << name << ": expected " << Hex(want) << ", got " << Hex(got) << "\n";
    }
  };
  field("hInstLib", expected.hInstLib, actual.hInstLib);
  field("fUnlocked", FromWord(expected.fUnlocked), FromWord(actual.fUnlocked));
  field("hhkMouse", expected.hhkMouse, actual.hhkMouse);
  field("hhkKeyboard", expected.hhkKeyboard, actual.hhkKeyboard);
  field("hwndTutor", expected.hwndTutor, actual.hwndTutor);
  field("msgTutor", expected.msgTutor, actual.msgTutor);
  field("wParamTutor", expected.wParamTutor, actual.wParamTutor);
  if (expected.records != actual.records) {
    out << "records: " << RecordsDifference(expected.records, actual.records) << "\n";
  }
  field("record blocks", static_cast<DWORD>(expected.recordsAllocated),
        static_cast<DWORD>(actual.recordsAllocated));
  field("node blocks", static_cast<DWORD>(expected.nodesAllocated),
        static_cast<DWORD>(actual.nodesAllocated));
  return out.str();
}

Library::~Library() { DiscardChain(); }

// Gives back the model's own objects without telling the world: used when the
// model itself goes away, or a load starts again from nothing.
void Library::DiscardChain() {
  // The first node is a member of state_, so only its record is deleted; the nodes behind it are
  // heap objects. Each next pointer is read before its node goes.
  Node* node = state_.permissions.next;
  delete state_.permissions.perm;
  while (node != nullptr) {
    Node* next = node->next;
    delete node->perm;
    delete node;
    node = next;
  }
  // Clears the dangling pointers, so a second call, such as the destructor's after a reload, finds
  // nothing to delete.
  state_.permissions = Node{};
}

// ---- Memory ----------------------------------------------------------------

Library::Permission* Library::NewPermission() {
  // The simulated allocation decides whether this succeeds. On refusal no object is made and the
  // count of live blocks stays as it was.
  if (!windows_.AllocShared(sizeof(Permission))) {
    return nullptr;
  }
  ++recordsAllocated_;
  return new Permission{};
}

void Library::DeletePermission(Permission* record) {
  windows_.FreeShared();
  --recordsAllocated_;
  delete record;
}

Library::Node* Library::NewNode() {
  if (!windows_.AllocShared(sizeof(Node))) {
    return nullptr;
  }
  ++nodesAllocated_;
  return new Node{};
}

void Library::DeleteNode(Node* node) {
  windows_.FreeShared();
  --nodesAllocated_;
  delete node;
}

// ---- The stack -------------------------------------------------------------

bool Library::Push(Permission* record) {
  // On false the top record is untouched and `record` still belongs to the caller, who has to
  // delete it.
  if (!PushDown(state_.permissions)) {
    return false;
  }
  state_.permissions.perm = record;
  return true;
}

// Makes room at `node` by moving its record, and every record behind it, one
// node further down. The node it needs is allocated at the far end before any
// record moves, so a failed allocation leaves the chain as it was.
bool Library::PushDown(Node& node) {
  // An empty node is already room. This ends the recursion, also at a node that was just allocated
  // for the purpose.
  if (node.perm == nullptr) {
    return true;
  }
  if (node.next == nullptr) {
    Node* fresh = NewNode();
    if (fresh == nullptr) {
      return false;
    }
    node.next = fresh;
  }
  if (!PushDown(*node.next)) {
    return false;
  }
  // Runs on the way back, deepest node first, so each record is copied down before its own slot is
  // overwritten. With A, B on the stack, B goes to the new third node, then A to the second; the
  // first still points to A until Push replaces it.
  node.next->perm = node.perm;
  return true;
}

// Hands the record over to the caller, or null when the stack is empty.
Library::Permission* Library::Pop() {
  Permission* result = state_.permissions.perm;
  PullUp(state_.permissions);
  return result;
}

void Library::PullUp(Node& node) {
  if (node.next == nullptr) {
    node.perm = nullptr;
    return;
  }
  node.perm = node.next->perm;
  PullUp(*node.next);
  // The emptied last node is freed by the node before it. With A, B, C the first node takes B, the
  // second takes C, and the third becomes empty and is deleted. A stack of n records thus keeps n
  // - 1 allocated nodes, and the built-in first node is never freed.
  if (node.next->perm == nullptr) {
    DeleteNode(node.next);
    node.next = nullptr;
  }
}

WORD Library::Count(const Node& node) {
  if (node.perm == nullptr) {
    return 0;
  }
  if (node.next == nullptr) {
    return 1;
  }
  // The cast wraps at every level: 65536 records count as 0 and 65537 as 1. Callers that test for
  // 0 then take the larger stack for an empty one. The recursion uses one frame per record.
  return static_cast<WORD>(1 + Count(*node.next));
}

// ---- Load, unload, lock ----------------------------------------------------

INT16 Library::LibEntry(HINSTANCE hInst, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine) {
  // A heap size of 0 skips LocalInit. A failed LocalInit returns before anything is reset, so the
  // earlier state stays.
  if (cbHeapSize != 0 && windows_.LocalInit(wDataSeg, cbHeapSize) == 0) {
    return 0;
  }
  // Must precede the assignment below, which would overwrite the only pointers to the old chain.
  DiscardChain();
  state_ = TutorState{};
  recordsAllocated_ = 0;
  nodesAllocated_ = 0;
  return LIBMAIN(hInst, wDataSeg, cbHeapSize, lpszCmdLine);
}

INT16 Library::LIBMAIN(HINSTANCE hInst, WORD /*wDataSeg*/, WORD /*cbHeapSize*/,
                       LPSTR /*lpszCmdLine*/) {
  state_.hInstLib = hInst;
  return 1;
}

INT16 Library::WEP(INT16 /*nExitType*/) {
  // With the constant false, unloading returns 1 and leaves hooks and records as they are.
  // Otherwise each record is released through DeletePermission, so Windows sees the frees, unlike
  // in DiscardChain.
  if (zev::kWepReleasesPermissions) {
    RemoveHook(state_.hhkMouse);
    RemoveHook(state_.hhkKeyboard);
    while (Count(state_.permissions) != 0) {
      DeletePermission(Pop());
    }
  }
  return 1;
}

BOOL Library::TUTOR_LOCKKEYS(BOOL fLock) {
  // The field holds the opposite of the lock, so both directions invert. Any nonzero argument
  // locks, and the answer is normalised: after TUTOR_LOCKKEYS(2) the next call returns 1, not 2.
  const BOOL before = state_.fUnlocked == 0 ? 1 : 0;
  state_.fUnlocked = fLock == 0 ? 1 : 0;
  return before;
}

// ---- Pushing and popping ---------------------------------------------------

HHOOK Library::InstallHook(INT16 type, std::string_view procName) {
  const FARPROC proc = windows_.GetProcAddress(state_.hInstLib, procName);
  // The final 0 names no task, which asks Windows for a hook covering all tasks.
  return windows_.SetWindowsHookEx(type, proc, state_.hInstLib, 0);
}

void Library::RemoveHook(HHOOK& handle) {
  // A zero handle means no hook and makes no Windows call. The handle is cleared whatever the
  // removal returned, so the next push installs a new hook.
  if (handle != 0) {
    windows_.UnhookWindowsHookEx(handle);
    handle = 0;
  }
}

BOOL Library::TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam,
                                   LPARAM lParam) {
  // These record which hooks this call tried to install, so a failure undoes only its own work. A
  // hook whose installation failed keeps handle 0 and is tried again at the next push.
  bool installedMouse = false;
  bool installedKeyboard = false;
  if (state_.hhkMouse == 0) {
    state_.hhkMouse = InstallHook(kMouseHook, "HOOKMOUSEPROC");
    installedMouse = true;
  }
  if (state_.hhkKeyboard == 0) {
    state_.hhkKeyboard = InstallHook(kKeyboardHook, "HOOKKEYPROC");
    installedKeyboard = true;
  }

  // The record is allocated before the node. A push on an empty stack needs one block, later ones
  // two, so the third allocation from a fresh start is the node of the second push.
  Permission* record = NewPermission();
  if (record != nullptr) {
    *record = Permission{hwndWatch, hwndNotify, msg, wParam, lParam};
    if (Push(record)) {
      return 1;
    }
    DeletePermission(record);
  }
  // Hooks are taken back only if no permission is left to use them; older records still need them
  // after a failed push.
  if (Count(state_.permissions) == 0) {
    if (installedMouse) {
      RemoveHook(state_.hhkMouse);
    }
    if (installedKeyboard) {
      RemoveHook(state_.hhkKeyboard);
    }
  }
  return zev::kPushFailed;
}

BOOL Library::TUTOR_POPPERMISSION() {
  if (Count(state_.permissions) == 0) {
    return 0;
  }
  DeletePermission(Pop());
  // The hooks stay while records remain. Popping the last record still returns 1; only the next
  // call, finding nothing, returns 0.
  if (Count(state_.permissions) != 0) {
    return 1;
  }
  RemoveHook(state_.hhkMouse);
  RemoveHook(state_.hhkKeyboard);
  return 1;
}

// ---- Interception ----------------------------------------------------------

BOOL Library::NotifyIfWatched(HWND window) {
  // The search climbs from the window through its parents, so an old permission on the window
  // itself beats a newer one on its parent. Within one window the newest record wins. Starting
  // from 0 finds nothing.
  while (window != 0) {
    for (const Node* node = &state_.permissions; node != nullptr && node->perm != nullptr;
         node = node->next) {
      const Permission& p = *node->perm;
      if (p.hwndWatch == window) {
        windows_.PostMessage(p.hwndNotify, p.msg, p.wParam, p.lParam);
        return 1;
      }
    }
    window = windows_.GetParent(window);
  }
  return 0;
}

bool Library::IsInterceptedMouseMessage(UINT message) {
  for (const MouseRow& row : kMouseTable) {
    if (row.message == message) {
      return row.action == Action::Intercept;
    }
  }
  return false;
}

LRESULT Library::HOOKMOUSEPROC(INT16 code, WPARAM wParam, LPARAM lParam) {
  auto passOn = [&] { return windows_.CallNextHookEx(state_.hhkMouse, code, wParam, lParam); };
  // Code 3 is HC_NOREMOVE: the message was only peeked at and will come again, so acting on it
  // could notify twice for one event.
  if (code == kNoRemove) {
    return passOn();
  }
  // Windows requires a hook to pass negative codes on without processing them.
  if (code < 0) {
    return passOn();
  }
  if (!IsInterceptedMouseMessage(wParam)) {
    return passOn();
  }
  if (state_.fUnlocked != 0) {
    return passOn();
  }
  // The caller's structure is read only after the cheaper tests have passed; if it yields no
  // window, the message is passed on.
  const std::optional<HWND> target = windows_.MouseHookWindow(lParam);
  if (!target.has_value()) {
    return passOn();
  }
  if (NotifyIfWatched(*target) == 1) {
    // A nonzero result tells Windows to drop the message, so the watched window doesn't get the
    // click.
    return 1;
  }
  return passOn();
}

LRESULT Library::HOOKKEYPROC(INT16 code, WPARAM wParam, LPARAM lParam) {
  auto passOn = [&] { return windows_.CallNextHookEx(state_.hhkKeyboard, code, wParam, lParam); };
  if (code == kNoRemove) {
    return passOn();
  }
  if (code < 0) {
    return passOn();
  }
  if (state_.fUnlocked != 0) {
    return passOn();
  }
  // Keys carry no target window here, so the active window stands in; if there is none, 0 matches
  // nothing and the key is passed on. wParam isn't examined, so every key counts, pressed or
  // released.
  if (NotifyIfWatched(windows_.GetActiveWindow()) == 1) {
    return 1;
  }
  return passOn();
}

// ---- The tutor link --------------------------------------------------------

void Library::ReplaceChar(char* text, char from, char to) {
  while (*text != '\0') {
    if (*text == from) {
      *text = to;
    }
    // Steps over the character just written, so replacing with '\0' doesn't end the loop: all
    // matches up to the original terminator are changed.
    ++text;
  }
}

void Library::TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam) {
  state_.hwndTutor = hwndTutor;
  state_.msgTutor = msg;
  state_.wParamTutor = wParam;
}

void Library::TUTOR_TERMINATE() {
  state_.hwndTutor = 0;
  while (TUTOR_POPPERMISSION() != 0) {
  }
}

UINT Library::TUTOR_RUNLESSON(LPSTR lpszLesson) {
  std::optional<std::string> memory = windows_.CallerMemory(lpszLesson);
  // ReplaceChar and the string copy below stop only at a terminator, so text without one is
  // refused before anything is changed.
  if (!memory.has_value() || memory->find('\0') == std::string::npos) {
    return zev::kLessonRefused;
  }
  char* text = memory->data();
  // This order matters: once '(' has become a terminator, a later pass would stop there.
  // "a!b(c!d(e!" turns into a'b, c'd and e', separated by zeros.
  ReplaceChar(text, '!', '\'');
  ReplaceChar(text, '(', '\0');
  // Comes before the send, so the tutor is given the already rewritten text, and a later refusal
  // still leaves the caller's memory changed.
  windows_.CallerMemoryRewritten(lpszLesson, *memory);

  if (state_.hwndTutor != 0) {
    if (windows_.IsWindow(state_.hwndTutor) != 0) {
      const LRESULT reply = windows_.SendMessage(
          state_.hwndTutor, state_.msgTutor, state_.wParamTutor, static_cast<LPARAM>(lpszLesson));
      return static_cast<UINT>(static_cast<DWORD>(reply) & 0xFFFFU);
    }
    // The registered window no longer exists. Terminating forgets it and pops the permissions,
    // then control falls through to start a new tutor.
    TUTOR_TERMINATE();
  }

  // Copies up to the first zero, so anything from the first '(' on is dropped and doesn't count
  // towards the limit. Only this start path has a limit; the message path above returns earlier.
  const std::string lesson(text);
  if (lesson.size() > zev::kMaxStartedLessonChars) {
    return zev::kLessonRefused;
  }
  // Built by concatenation, so percent signs in the lesson stay literal. WinExec is given whatever
  // commandLine holds after the wsprintf call.
  std::string commandLine = "DURIZUZ.EXE \"" + lesson + "\"";
  windows_.wsprintf(kCommandLineFormat, lpszLesson, commandLine);
  return windows_.WinExec(commandLine, kShow);
}

// ---- By name ---------------------------------------------------------------

std::optional<DWORD> Library::Invoke(std::string_view name, std::span<const DWORD> a) {
  // Name and argument count must both match; otherwise nothing runs and the result is empty.
  // Methods without a return value report 0.
  auto arity = [&](std::size_t n) { return a.size() == n; };
  if (name == "LibEntry" && arity(4)) {
    return FromWord(LibEntry(Word(a[0]), Word(a[1]), Word(a[2]), a[3]));
  }
  if (name == "TUTOR_PUSHPERMISSION" && arity(5)) {
    return FromWord(
        TUTOR_PUSHPERMISSION(Word(a[0]), Word(a[1]), Word(a[2]), Word(a[3]), Long(a[4])));
  }
  if (name == "TUTOR_POPPERMISSION" && arity(0)) {
    return FromWord(TUTOR_POPPERMISSION());
  }
  if (name == "TUTOR_TERMINATE" && arity(0)) {
    TUTOR_TERMINATE();
    return 0;
  }
  if (name == "HOOKMOUSEPROC" && arity(3)) {
    return FromLong(HOOKMOUSEPROC(Int16(a[0]), Word(a[1]), Long(a[2])));
  }
  if (name == "TUTOR_RUNLESSON" && arity(1)) {
    return FromWord(TUTOR_RUNLESSON(a[0]));
  }
  if (name == "TUTOR_INITIALIZE" && arity(3)) {
    TUTOR_INITIALIZE(Word(a[0]), Word(a[1]), Word(a[2]));
    return 0;
  }
  if (name == "TUTOR_LOCKKEYS" && arity(1)) {
    return FromWord(TUTOR_LOCKKEYS(Int16(a[0])));
  }
  if (name == "WEP" && arity(1)) {
    return FromWord(WEP(Int16(a[0])));
  }
  if (name == "LIBMAIN" && arity(4)) {
    return FromWord(LIBMAIN(Word(a[0]), Word(a[1]), Word(a[2]), a[3]));
  }
  if (name == "HOOKKEYPROC" && arity(3)) {
    return FromLong(HOOKKEYPROC(Int16(a[0]), Word(a[1]), Long(a[2])));
  }
  return std::nullopt;
}

State Library::Snapshot() const {
  State s;
  s.hInstLib = state_.hInstLib;
  s.fUnlocked = state_.fUnlocked;
  s.hhkMouse = state_.hhkMouse;
  s.hhkKeyboard = state_.hhkKeyboard;
  s.hwndTutor = state_.hwndTutor;
  s.msgTutor = state_.msgTutor;
  s.wParamTutor = state_.wParamTutor;
  // Values are copied, newest first, so the snapshot holds no pointers into the chain and outlives
  // later pops.
  for (const Node* node = &state_.permissions; node != nullptr && node->perm != nullptr;
       node = node->next) {
    const Permission& p = *node->perm;
    s.records.push_back({p.hwndWatch, p.hwndNotify, p.msg, p.wParam, p.lParam});
  }
  s.recordsAllocated = recordsAllocated_;
  s.nodesAllocated = nodesAllocated_;
  return s;
}

void Library::BuildStack(std::size_t count, const PermissionValues& values) {
  if (count == 0) {
    return;
  }
  // The first record goes through the normal push, which also installs the hooks.
  if (TUTOR_PUSHPERMISSION(values.hwndWatch, values.hwndNotify, values.msg, values.wParam,
                           values.lParam) == 0) {
    std::abort();
  }
  // The rest are appended at the far end, because pushing each would shift the whole chain every
  // time. On an empty stack the result is the same chain, as all the records are equal.
  Node* last = &state_.permissions;
  while (last->next != nullptr) {
    last = last->next;
  }
  // Starts at 1 for the record already pushed: a count of 65534 appends 65533.
  for (std::size_t i = 1; i < count; ++i) {
    Node* node = NewNode();
    Permission* record = NewPermission();
    if (node == nullptr || record == nullptr) {
      std::abort();
    }
    *record =
        Permission{values.hwndWatch, values.hwndNotify, values.msg, values.wParam, values.lParam};
    node->perm = record;
    last->next = node;
    last = node;
  }
}

}  // namespace model
