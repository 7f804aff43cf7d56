// Making the state whole again after a writer died holding the writer lock.
//
// A writer changes TutorState, the store and the reclaimer one store at a
// time, so one that dies (its process killed) may leave any of them part way
// through a change:
// - a block claimed from the store and never linked (a record or node of a
//   push), or unlinked and never retired (a pop's node or record), or
//   retired but still counted in use;
// - the newest record held by the first two nodes of the chain: a push that
//   linked the node for the record it displaces but did not yet store its
//   own, or a pop that moved the next record up but did not yet unlink its
//   node;
// - the index of watched windows, or a node's hidden record, not yet
//   brought up to date;
// - the hooks still installed over a stack just emptied.
// The chain's links are stored in an order that leaves nothing else
// (permissions/permission_stack.cpp). Mend keeps the chain as it stands,
// without the second copy of a record; brings every hidden record and index
// entry up to date from it; retires every block in use that the chain does
// not hold (a hook procedure may still be reading a record just popped);
// recounts the store and the retired sets; and removes the hooks from an
// empty stack. A push cut short is thereby undone, a pop finished.
//
// Mend trusts nothing it follows: a link or record that is not a block in
// use of the store, or that the walk met before, ends the chain there.
#pragma once

#include "frame/tutor_state.h"
#include "win32/platform/reclaimer.h"
#include "win32/platform/record_store.h"

namespace zev::win32 {

// Runs in the writer that took the lock from a dead one, before it changes
// anything; may call UnhookWindowsHookEx.
void Mend(TutorState& state, RecordStore& store, Reclaimer& reclaimer) noexcept;

// Whether the chain is a stack Mend would keep whole: every node and record
// a block in use, not retired and met once, no node without a record, the
// first node's record not held twice. Takes a step per record, so every
// writer can afford it; what it does not look at (the index, the counts of
// the store) a pop or push cannot be led astray by.
bool ChainHolds(const TutorState& state, const RecordStore& store,
                const Reclaimer& reclaimer) noexcept;

}  // namespace zev::win32
