#include "win32/platform/writers.h"

#include "win32/platform/mend.h"

namespace zev::win32 {

// Anything but 0 in `writing` is a writer that did not finish (or a value
// nobody wrote); fields that no writer can have left, or a chain that is no
// stack, are mended too.
void BeginWriting(SharedSection& shared, TutorState& state) noexcept {
  if (shared.writer.writing.load() != 0 || !shared.records.CountHolds() ||
      !shared.records.MarksHold() || !shared.reclaimer.FieldsHold() ||
      !ChainHolds(state, shared.records, shared.reclaimer)) {
    MendState(shared, state);
  }
  shared.writer.writing.store(1, std::memory_order_seq_cst);
}

void MendState(SharedSection& shared, TutorState& state) noexcept {
  Mend(state, shared.records, shared.reclaimer);
  shared.writer.mended.fetch_add(1);
}

void EndWriting(SharedSection& shared, ProcessAlive alive) noexcept {
  if (shared.reclaimer.RetiredCount() != 0) {
    shared.reclaimer.Reclaim(shared.records, alive);
  }
  shared.writer.writing.store(0, std::memory_order_seq_cst);
}

// When every block not in use awaits release, the readers may have left
// since the last writer looked.
void* AllocateBlock(SharedSection& shared, std::size_t bytes, ProcessAlive alive) noexcept {
  void* block = shared.records.Allocate(bytes);
  if (block == nullptr && shared.records.Count() < RecordStore::kCapacity &&
      shared.reclaimer.Reclaim(shared.records, alive)) {
    block = shared.records.Allocate(bytes);
  }
  return block;
}

void RetireBlock(SharedSection& shared, void* block) noexcept {
  shared.reclaimer.Retire(shared.records, block);
}

}  // namespace zev::win32
