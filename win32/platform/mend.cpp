#include "win32/platform/mend.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

#include "permissions/hooks.h"

namespace zev::win32 {
namespace {

using Word = RecordStore::Word;

// Room for the walk, per process: only the holder of the writer lock mends,
// and it allocates nothing.
PermissionNode* g_chain[RecordStore::kBlocks + 1];
const Permission* g_newest[WatchIndex::kHandles];
Word g_held[RecordStore::kWords];

class Walk {
 public:
  Walk(const RecordStore& store, const Reclaimer& reclaimer)
      : store_(store), reclaimer_(reclaimer) {
    std::fill(std::begin(g_held), std::end(g_held), Word{0});
  }

  // A block in use, not retired, and not met before.
  bool Fresh(const void* block) const {
    const std::size_t index = store_.IndexOf(block);
    return index != RecordStore::kBlocks && !reclaimer_.Retired(index) &&
           (g_held[index / RecordStore::kWordBits] & Bit(index)) == 0;
  }
  void Hold(const void* block) {
    const std::size_t index = store_.IndexOf(block);
    g_held[index / RecordStore::kWordBits] |= Bit(index);
  }
  void Drop(const void* block) {
    const std::size_t index = store_.IndexOf(block);
    g_held[index / RecordStore::kWordBits] &= ~Bit(index);
  }

 private:
  static Word Bit(std::size_t index) { return Word{1} << (index % RecordStore::kWordBits); }

  const RecordStore& store_;
  const Reclaimer& reclaimer_;
};

// The nodes of the chain, newest first, into g_chain; returns how many.
std::size_t KeepChain(PermissionStack& first, Walk& walk) {
  // The newest record in two nodes: the second copy goes, with its node.
  if (first.perm != nullptr && walk.Fresh(first.next) && first.next->perm == first.perm) {
    first.next = first.next->next;
  }
  if (first.perm == nullptr || !walk.Fresh(first.perm)) {
    first.Construct();
    return 0;
  }
  walk.Hold(first.perm);
  std::size_t count = 0;
  g_chain[count++] = &first;
  for (PermissionNode* at = &first; at->next != nullptr; at = at->next) {
    PermissionNode* node = at->next;
    if (!walk.Fresh(node)) {
      at->next = nullptr;
      break;
    }
    walk.Hold(node);
    if (node->perm == nullptr || !walk.Fresh(node->perm)) {
      walk.Drop(node);
      at->next = nullptr;
      break;
    }
    walk.Hold(node->perm);
    g_chain[count++] = node;
  }
  // A link that resolves to nothing ends the chain as none does.
  g_chain[count - 1]->next = nullptr;
  return count;
}

// From the oldest record up: each node hides the record before it for the
// same window, and the index names the newest for each.
void RebuildIndex(WatchIndex& index, std::size_t count) {
  std::fill(std::begin(g_newest), std::end(g_newest), nullptr);
  for (std::size_t k = count; k-- > 0;) {
    PermissionNode& node = *g_chain[k];
    node.hidden = g_newest[node.perm->hwndWatch];
    g_newest[node.perm->hwndWatch] = node.perm;
  }
  // Every entry stored anew: one that names no block in use reads as none,
  // but would name whatever block of that number is handed out next.
  for (std::size_t w = 0; w < WatchIndex::kHandles; ++w) {
    index.Set(static_cast<HWND>(w), g_newest[w]);
  }
}

}  // namespace

bool ChainHolds(const TutorState& state, const RecordStore& store,
                const Reclaimer& reclaimer) noexcept {
  const PermissionNode* at = &state.permissions;
  if (at->perm.word_ == LinkWord{}) {
    return at->next.word_ == LinkWord{} && at->hidden.word_ == LinkWord{};
  }
  Walk walk(store, reclaimer);
  for (;;) {
    const Permission* record = at->perm;
    if (record == nullptr || !walk.Fresh(record)) {
      return false;
    }
    walk.Hold(record);
    if (at->next.word_ == LinkWord{}) {
      return true;
    }
    const PermissionNode* node = at->next;
    if (node == nullptr || !walk.Fresh(node)) {
      return false;
    }
    walk.Hold(node);
    at = node;
  }
}

void Mend(TutorState& state, RecordStore& store, Reclaimer& reclaimer) noexcept {
  Walk walk(store, reclaimer);
  const std::size_t count = KeepChain(state.permissions, walk);
  RebuildIndex(state.watched, count);

  std::size_t live = 0;
  for (std::size_t w = 0; w < RecordStore::kWords; ++w) {
    reclaimer.Adopt(w, store.UsedWord(w) & ~g_held[w] & ~reclaimer.RetiredWord(w));
    live += static_cast<std::size_t>(std::popcount(g_held[w]));
  }
  store.Recount(live);
  reclaimer.Recount(store);

  // The lock switch is only ever 0 or 1; anything else nobody set.
  if (static_cast<WORD>(state.fUnlocked) > 1) {
    state.fUnlocked = 0;
  }
  if (state.permissions.Empty()) {
    RemoveHooks();
  }
}

}  // namespace zev::win32
