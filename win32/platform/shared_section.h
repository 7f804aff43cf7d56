// Everything the library keeps for the whole system: one named file mapping
// (state_mapping.h) that every process loading ZEVEZERU.DLL or ZEVEZERU64.DLL
// maps, each at an address of its own, holding TutorState and the section
// below. Both libraries map the same one.
//
// Its layout is the same for every build that maps it: fixed-width fields
// only, no pointer and nothing sized like one (links are block numbers,
// frame/link.h), sizes and offsets checked below. Zeroed, as a new mapping
// is, it is the valid empty state: no process needs to set it up, and none
// takes a lock to do so. Nothing in it is trusted: any process that can open
// the mapping can write it, so every count, cursor, slot index and link is
// checked before use (mend.h, record_store.h, reclaimer.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/sync.h"
#include "frame/tutor_state.h"
#include "win32/platform/checks.h"
#include "win32/platform/hook_host_record.h"
#include "win32/platform/reclaimer.h"
#include "win32/platform/record_store.h"

namespace zev::win32 {

// The writer lock itself is a named mutex (processes.cpp); this is what it
// guards besides TutorState.
struct WriterState {
  sync::Atomic<std::uint32_t> writing;  // 1 from the lock's first change to its last
  sync::Atomic<std::uint32_t> mended;   // writers that found the state to mend
};

struct SharedSection {
  std::atomic<std::int32_t> processes;  // processes that have the library loaded
  WriterState writer;
  RecordStore records;  // permission records and stack nodes
  Reclaimer reclaimer;  // when a freed one may be handed out again
  Checks checks;
  // The processes that hold the hooks, indexed by Bitness: a 32-bit one and
  // a 64-bit one.
  HookHostRecord hookHosts[kBitnesses];  // NOLINT(*-avoid-c-arrays): a fixed layout
};

// The whole mapping.
struct StateMapping {
  TutorState state;
  SharedSection shared;
};

// Its size, the same in every build that maps it; the build publishes it
// (publish_state.cmake), so that a reader built for another layout can tell.
inline constexpr std::uint32_t kStateBytes = 0x65660;

// This process's view of the section (shared_section.cpp; zev::g_state is
// the view of the state). A process that could not have the mapping sees a
// state of its own, and the library is off there (StateHeld).
extern SharedSection& g_shared;
bool StateHeld() noexcept;

// The layout, field by field: the same in a 32-bit and a 64-bit build.
static_assert(sizeof(TutorState) == 32 + 4 * WatchIndex::kHandles &&
              offsetof(TutorState, permissions) == 16 && offsetof(TutorState, watched) == 32);
static_assert(sizeof(RecordStore) == 148656 && sizeof(Reclaimer) == 4404 && sizeof(Checks) == 16 &&
              sizeof(WriterState) == 8);
static_assert(offsetof(SharedSection, writer) == 4 && offsetof(SharedSection, records) == 16 &&
              offsetof(SharedSection, reclaimer) == 148672 &&
              offsetof(SharedSection, hookHosts) == 153092 && sizeof(SharedSection) == 153152);
static_assert(offsetof(StateMapping, shared) == 262176 && sizeof(StateMapping) == kStateBytes);

}  // namespace zev::win32
