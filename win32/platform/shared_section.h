// Everything the library keeps for the whole system, in the one data section
// that every process loading ZEVEZERU.DLL shares (TutorState itself sits in
// the same section, see ZEV_SHARED_DATA in frame/tutor_state.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "win32/platform/checks.h"
#include "win32/platform/hook_host_record.h"
#include "win32/platform/reclaimer.h"
#include "win32/platform/record_store.h"

// Puts a definition into the shared section: one copy for every process.
#define ZEV_WIN32_SHARED __attribute__((section(".shared"), shared))

namespace zev::win32 {

// The writer lock itself is a named mutex (processes.cpp); this is what it
// guards besides TutorState.
struct WriterState {
  std::atomic<std::uint32_t> writing;  // 1 from the lock's first change to its last
  std::atomic<std::uint32_t> mended;   // writers that found their predecessor dead mid-change
};

struct SharedSection {
  std::atomic<std::int32_t> processes;    // processes that have the library loaded
  std::atomic<std::uint32_t> moduleBase;  // where the library lies in all of them
  WriterState writer;
  RecordStore records;  // permission records and stack nodes
  Reclaimer reclaimer;  // when a freed one may be handed out again
  Checks checks;
  HookHostRecord hookHost;  // the process that holds the hooks
};

extern SharedSection g_shared;

}  // namespace zev::win32
