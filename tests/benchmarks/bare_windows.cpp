/*
 * Implements the window services over one global World, with fixed tables in place of a real
 * system. A benchmark calls Reset(), builds windows and segments with NewWindow(), NewChain() and
 * Place(), then runs the library, whose calls land in zev::win. Most services bump a counter and
 * answer from a table or with a constant. The shared heap is malloc unless g_store is set, and
 * AllocShared() and FreeShared() both decide by that pointer.
 */
#include "tests/benchmarks/bare_windows.h"

#include <cstdlib>
#include <memory>

#include "frame/link.h"
#include "frame/windows_services.h"
#include "win32/platform/record_store.h"

namespace bare {
namespace {

World g_world;
std::unique_ptr<zev::win32::RecordStore> g_store;  // the shared heap when set

// Selector 7 has index 0, which ResolveFar() refuses, so these addresses cannot collide with a
// segment from Place(). They serve as nonzero tokens and are not called here.
constexpr zev::FARPROC kMouseProcAddress = zev::MakeFarPtr(0x0007, 0x0040);
constexpr zev::FARPROC kKeyboardProcAddress = zev::MakeFarPtr(0x0007, 0x00A0);

bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Equal only if both strings ended together; a mere prefix stops on a terminator against a
  // character.
  return *a == *b;
}

}  // namespace

World& TheWorld() { return g_world; }

// With the Windows build's links (ZEV_BLOCK_LINKS) every record and node
// lies in the record store, the only memory its links can name.
void Reset() {
  g_world = World{};
  g_store.reset();
  if constexpr (zev::kLinksChecked) {
    UseWindowsStore();
  }
}

// Switch heaps only while no shared block is live: FreeShared() would hand a block from malloc to
// the store, and replacing a store destroys the memory of its blocks.
void UseWindowsStore() { g_store = std::make_unique<zev::win32::RecordStore>(); }

HWND NewWindow(HWND parent) {
  // Handles index the tables directly, so the last usable one is kMaxWindows - 1. Running out
  // aborts the benchmark instead of giving a result measured on fewer windows.
  if (g_world.windows >= kMaxWindows) {
    std::abort();
  }
  const auto hwnd = static_cast<HWND>(g_world.windows++);
  g_world.parent[hwnd] = parent;
  g_world.alive[hwnd] = true;
  return hwnd;
}

HWND NewChain(HWND top, std::size_t depth) {
  HWND lowest = top;
  for (std::size_t i = 0; i < depth; ++i) {
    lowest = NewWindow(lowest);
  }
  return lowest;
}

FARPTR Place(char* data, std::size_t size) {
  // An offset has 16 bits, so a segment can span at most 0x10000 bytes. Index 0 is reserved, which
  // leaves seven segments between resets.
  if (g_world.segmentCount >= kMaxSegments || size > 0x10000) {
    std::abort();
  }
  const std::size_t index = g_world.segmentCount++;
  g_world.segments[index] = Segment{data, size};
  // The index sits above the three low selector bits, which are all set: the first segment, index
  // 1, gets selector 0x000F. ResolveFar() shifts them away again.
  return zev::MakeFarPtr(static_cast<zev::WORD>((index << 3U) | 7U), 0);
}

}  // namespace bare

namespace zev::win {

using bare::g_world;

FARPROC GetProcAddress(HINSTANCE /*hInstance*/, const char* procName) {
  ++g_world.counts.hookCalls;
  if (bare::SameName(procName, "HOOKMOUSEPROC")) {
    return bare::kMouseProcAddress;
  }
  return bare::SameName(procName, "HOOKKEYPROC") ? bare::kKeyboardProcAddress : 0;
}

HHOOK SetWindowsHookEx(INT16 /*idHook*/, FARPROC proc, HINSTANCE /*hInstance*/, HTASK /*hTask*/) {
  ++g_world.counts.hookCalls;
  // The count goes into the high word, so the first hook gets 0x00010000. A null procedure gets 0
  // and leaves the count as it was.
  return proc == 0 ? 0 : (++g_world.hooksInstalled << 16U);
}

BOOL UnhookWindowsHookEx(HHOOK /*hhk*/) {
  ++g_world.counts.hookCalls;
  return 1;
}

// The end of the chain: nothing after the library's hook.
LRESULT CallNextHookEx(HHOOK /*hhk*/, INT16 /*code*/, WPARAM /*wParam*/, HOOKPARAM /*lParam*/) {
  ++g_world.counts.callNextHookEx;
  return 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ++g_world.counts.postMessage;
  // Overwrites the previous message; the counter tells how many were posted.
  g_world.posted = bare::Posted{hwnd, msg, wParam, lParam};
  return 1;
}

LRESULT SendMessage(HWND /*hwnd*/, UINT /*msg*/, WPARAM /*wParam*/, HOOKPARAM /*lParamText*/) {
  ++g_world.counts.sendMessage;
  return static_cast<LRESULT>(bare::kTutorReply);
}

HWND GetParent(HWND hwnd) {
  ++g_world.counts.getParent;
  // The bound protects the table from handles that NewWindow() did not give out; they read as
  // having no parent.
  return hwnd < bare::kMaxWindows ? g_world.parent[hwnd] : 0;
}

HWND GetActiveWindow() {
  ++g_world.counts.getActiveWindow;
  return g_world.active;
}

BOOL IsWindow(HWND hwnd) {
  ++g_world.counts.isWindow;
  return hwnd < bare::kMaxWindows && g_world.alive[hwnd] ? 1 : 0;
}

// Knows the one conversion the library uses, %s.
INT16 wsprintf(char* buffer, const char* format, LPSTR text) {
  ++g_world.counts.wsprintf;
  // A pointer that does not resolve gives a view of size 0, so %s then adds nothing. The size also
  // bounds the copy when the text has no terminator inside its segment.
  const FarView view = ResolveFar(text);
  char* out = buffer;
  for (const char* f = format; *f != '\0'; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      for (std::size_t i = 0; i < view.size && view.data[i] != '\0'; ++i) {
        *out++ = view.data[i];
      }
      ++f;
    } else {
      *out++ = *f;
    }
  }
  *out = '\0';
  // The length leaves out the terminator: "a%s" with "bc" writes "abc" and returns 3.
  return static_cast<INT16>(out - buffer);
}

UINT WinExec(const char* /*cmdLine*/, UINT /*show*/) {
  ++g_world.counts.winExec;
  return bare::kStarted;
}

BOOL LocalInit(WORD /*dataSegment*/, WORD /*heapBytes*/) { return 1; }

void* AllocShared(std::size_t bytes) noexcept {
  ++g_world.counts.allocs;
  if (bare::g_store != nullptr) {
    return bare::g_store->Allocate(bytes);
  }
  return std::malloc(bytes);  // NOLINT(cppcoreguidelines-no-malloc): the host's heap
}

void FreeShared(void* block) noexcept {
  ++g_world.counts.frees;
  if (bare::g_store != nullptr) {
    // Given back at once: retired, then released (one thread, no reader).
    const std::size_t index = bare::g_store->IndexOf(block);
    // IndexOf() gives kBlocks for a block that has no index in the store, and such a block is left
    // alone.
    if (index != win32::RecordStore::kBlocks) {
      bare::g_store->Retire(index);
      // Release() takes a word number and a bit mask, so the block index is split. With 32-bit
      // words, index 37 would be bit 5 of word 1.
      bare::g_store->Release(
          index / win32::RecordStore::kWordBits,
          win32::RecordStore::Word{1} << (index % win32::RecordStore::kWordBits));
    }
    return;
  }
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

#if ZEV_BLOCK_LINKS
// Both link functions use g_store without a test, so a store must be in place first; Reset() makes
// one when zev::kLinksChecked is true.
void* ResolveLink(LinkWord word) noexcept { return bare::g_store->Resolve(word); }
LinkWord LinkOf(const void* block) noexcept { return bare::g_store->LinkOf(block); }
#endif

// One thread: nothing to take turns over.
bool LockWriters() noexcept { return true; }
void UnlockWriters() noexcept {}
void EnterReader() noexcept {}
void LeaveReader() noexcept {}

FarView ResolveFar(FARPTR pointer) noexcept {
  const std::size_t index = SelectorOf(pointer) >> 3U;
  const std::size_t offset = OffsetOf(pointer);
  // The offset must lie strictly inside the segment, so a resolved view holds at least one byte.
  // For offset 0x10 in a segment of 0x40 bytes, the view has 0x30.
  if (index == 0 || index >= g_world.segmentCount || offset >= g_world.segments[index].size) {
    return {nullptr, 0, false};
  }
  const bare::Segment& segment = g_world.segments[index];
  return {segment.data + offset, segment.size - offset, true};
}

bool MouseHookWindow(HOOKPARAM lParam, HWND& hwnd) noexcept {
  return MouseHookWindow16(ResolveFar(static_cast<FARPTR>(lParam)), hwnd);
}

}  // namespace zev::win
