/*
 * Checks a whole TutorState against the shared section and gathers each contradiction as a line of
 * text, so that a test can show them together. The passes build on one another and must run in
 * order: the walk down the stack collects its nodes and the blocks they hold, the pass over hidden
 * records works out from those nodes the newest record of each window, and the index and the store
 * are then compared with these results. A chain that breaks off early therefore brings follow-on
 * problems from the later passes. Nothing here takes the writer lock, so no writer may be at work
 * meanwhile.
 */
#include "tests/concurrency/state_audit.h"

#include <map>
#include <set>
#include <sstream>

namespace zevtest {
namespace {

using zev::Permission;
using zev::PermissionNode;
using zev::win32::RecordStore;

std::string Hex(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

class Auditor {
 public:
  Auditor(const zev::TutorState& state, const zev::win32::SharedSection& shared, StateAudit& out)
      : state_(state), shared_(shared), out_(out) {}

  void Run() {
    Walk();
    Hidden();
    Index();
    Store();
    if (out_.stack.empty() && (state_.hhkMouse != 0 || state_.hhkKeyboard != 0)) {
      Problem("hooks installed over an empty stack");
    }
    for (const zev::win32::HookHostRecord& host : shared_.hookHosts) {
      if (out_.stack.empty() && (host.mouse.load() != 0 || host.keyboard.load() != 0)) {
        Problem("a host holds hooks over an empty stack");
      }
    }
    // A writer that died half way leaves this mark set until the next one has mended the state.
    if (shared_.writer.writing.load() != 0) {
      Problem("a writer is marked as half way");
    }
  }

 private:
  void Problem(const std::string& text) { out_.problems.push_back(text); }

  // A block of the store in use, not retired, met for the first time.
  bool Hold(const void* block, const char* what) {
    // The order matters: IndexOf answers kBlocks for a pointer that is no block in use, and that
    // must be ruled out before the index is used. Only a block that passes the first two checks
    // enters held_, which Store later takes as the full set of blocks the stack accounts for.
    const std::size_t index = shared_.records.IndexOf(block);
    if (index == RecordStore::kBlocks) {
      Problem(std::string(what) + " " + Hex(block) + " is not a block in use");
      return false;
    }
    if (shared_.reclaimer.Retired(index)) {
      Problem(std::string(what) + " " + Hex(block) + " is retired");
      return false;
    }
    if (!held_.insert(index).second) {
      Problem(std::string(what) + " " + Hex(block) + " is held twice");
      return false;
    }
    return true;
  }

  // The first node lies in the state itself, not in the store, so it is not held as a block, and
  // its null record is what marks an empty stack. Each other node passes Hold before anything is
  // read through it. A chain that runs in a circle ends too, since its first repeated block is
  // reported as held twice.
  void Walk() {
    const zev::PermissionStack& first = state_.permissions;
    if (first.perm == nullptr) {
      if (first.next != nullptr || first.hidden != nullptr) {
        Problem("the empty stack's node keeps a link or a hidden record");
      }
      return;
    }
    for (const PermissionNode* node = &first; node != nullptr; node = node->next) {
      if (node != &first && !Hold(node, "node")) {
        return;
      }
      if (node->perm == nullptr) {
        Problem("a node without a record inside the chain");
        return;
      }
      if (!Hold(node->perm, "record")) {
        return;
      }
      out_.stack.push_back(node->perm);
      nodes_.push_back(node);
    }
  }

  // Each node must hide the next older record for the same window, or null. With records 3 (A), 2
  // (B), 1 (A), newest first, going up from 1: 1 and 2 hide nothing, 3 must hide 1. The map then
  // names 3 for A and 2 for B, which is what the index should say.
  void Hidden() {
    std::map<zev::HWND, const Permission*> older;  // going from the oldest up
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned k
    // never wraps inside it; 0 is the top of the stack.
    for (std::size_t k = nodes_.size(); k-- > 0;) {
      const PermissionNode& node = *nodes_[k];
      const auto found = older.find(node.perm->hwndWatch);
      const Permission* want = found == older.end() ? nullptr : found->second;
      if (node.hidden != want) {
        Problem("record " + std::to_string(k) + " from the top hides the wrong record");
      }
      older[node.perm->hwndWatch] = node.perm;
    }
    newest_ = std::move(older);
  }

  // Goes through every possible handle, not just the watched ones, so an entry left behind for a
  // window without records is found as well. The wrong entries are counted into one problem
  // instead of one each.
  void Index() {
    std::size_t wrong = 0;
    for (std::size_t w = 0; w < zev::WatchIndex::kHandles; ++w) {
      const auto window = static_cast<zev::HWND>(w);
      const auto found = newest_.find(window);
      const Permission* want = found == newest_.end() ? nullptr : found->second;
      wrong += state_.watched.Newest(window) != want ? 1U : 0U;
    }
    if (wrong != 0) {
      Problem(std::to_string(wrong) + " index entries do not name the newest record");
    }
  }

  void Store() {
    const RecordStore& store = shared_.records;
    std::size_t strays = 0;
    for (std::size_t w = 0; w < RecordStore::kWords; ++w) {
      const RecordStore::Word used = store.UsedWord(w);
      const RecordStore::Word retired = shared_.reclaimer.RetiredWord(w);
      for (std::size_t b = 0; b < RecordStore::kWordBits; ++b) {
        const std::size_t index = w * RecordStore::kWordBits + b;
        const bool isUsed = ((used >> b) & 1U) != 0;
        const bool isRetired = ((retired >> b) & 1U) != 0;
        out_.retired += isRetired ? 1U : 0U;
        if (isRetired && !isUsed) {
          Problem("block " + std::to_string(index) + " is retired but not in use");
        }
        // A stray is a leaked block: in use, not waiting for release, and not reached by the walk,
        // so no pop would ever give it back.
        strays += isUsed && !isRetired && held_.count(index) == 0 ? 1U : 0U;
      }
    }
    if (strays != 0) {
      Problem(std::to_string(strays) + " blocks in use that nothing holds");
    }
    // Retired blocks are already out of the store's count, so it must equal the blocks of the
    // stack alone: one per record and one per node after the first, for 3 records 3 + 2 = 5.
    if (store.Count() != held_.size()) {
      Problem("the store counts " + std::to_string(store.Count()) + " blocks in use, the stack " +
              "holds " + std::to_string(held_.size()));
    }
    // The reclaimer's running count is compared with the bits just added up from its sets; a
    // writer that dies between the two stores leaves them apart.
    if (shared_.reclaimer.RetiredCount() != out_.retired) {
      Problem("the reclaimer counts " + std::to_string(shared_.reclaimer.RetiredCount()) +
              " retired blocks, its sets hold " + std::to_string(out_.retired));
    }
    if (!store.MarksHold()) {
      Problem("a full mark names a word that is not full");
    }
  }

  const zev::TutorState& state_;
  const zev::win32::SharedSection& shared_;
  StateAudit& out_;
  std::set<std::size_t> held_;
  std::vector<const PermissionNode*> nodes_;
  std::map<zev::HWND, const Permission*> newest_;
};

}  // namespace

// The stack in the result points at the records themselves, so it has to be read before a later
// writer pops or releases them.
StateAudit Audit(const zev::TutorState& state, const zev::win32::SharedSection& shared) {
  StateAudit out;
  Auditor(state, shared, out).Run();
  return out;
}

}  // namespace zevtest
