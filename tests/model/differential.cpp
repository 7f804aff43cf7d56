/*
 * Runs operations on the library in the simulated Windows and checks them against the reference
 * model. Step performs one operation, turns what was recorded since its mark into a tree of
 * events, replays the exports among them into the model and gathers the differences as text; an
 * empty list means agreement. Steps chains such calls, and BuildStack takes a shortcut for tall
 * stacks. LibraryState and Invariants read the global zev::g_state, so two sessions cannot be used
 * side by side.
 */
#include "tests/model/differential.h"

#include <algorithm>
#include <stdexcept>

#include "frame/tutor_state.h"

namespace differential {

// The model is built on replay_, and Attach gives replay_ the model in turn, which must happen
// before the first step. A load that already differs throws, because no later comparison would
// start from equal states.
Session::Session(bool load) : sys_(&sim::System::Reset()) {
  replay_.Attach(model_);
  for (sim::Task*& t : tasks_) {
    t = &NewTask();
  }
  // A started tutor registers its window (during WinExec) and answers later
  // requests as the plans say.
  tutorProgram_ = durizuz::Program::Install(*sys_);
  if (load) {
    const std::vector<std::string> problems = Step(op::Reload());
    if (!problems.empty()) {
      throw std::logic_error("the library does not load alike: " + problems.front());
    }
  }
}

Session::~Session() = default;

bool Session::loaded() const { return sys_->library() != nullptr; }

void Figures::Add(const Figures& other) {
  steps += other.steps;
  invocations += other.invocations;
  servicesCompared += other.servicesCompared;
  faultsInjected += other.faultsInjected;
  // A high-water mark takes the larger value: sessions that reached 10 and 7 records give 10, not
  // 17.
  deepestStack = std::max(deepestStack, other.deepestStack);
  mostUses = std::max(mostUses, other.mostUses);
  mostTasksHoldingUses = std::max(mostTasksHoldingUses, other.mostTasksHoldingUses);
  freesLeavingItLoaded += other.freesLeavingItLoaded;
  lastFrees += other.lastFrees;
  for (const auto& [kind, count] : other.reentrant) {
    reentrant[kind] += count;
  }
  messageLengths.insert(other.messageLengths.begin(), other.messageLengths.end());
  startLengths.insert(other.startLengths.begin(), other.startLengths.end());
}

Figures Session::figures() const {
  Figures f = figures_;
  f.steps = steps_;
  f.invocations = replay_.InvocationsReplayed();
  f.servicesCompared = replay_.ServicesCompared();
  // The failures are summed into the copy, so asking twice does not count them twice.
  for (std::size_t s = 0; s < sim::kServiceCount; ++s) {
    f.faultsInjected += sys_->faults().Failures(static_cast<sim::Service>(s));
  }
  return f;
}

// ---- The library as its state stands ----------------------------------------

model::State Session::LibraryState() const {
  const zev::TutorState& g = zev::g_state;
  model::State s;
  s.hInstLib = g.hInstLib;
  s.fUnlocked = g.fUnlocked;
  s.hhkMouse = g.hhkMouse;
  s.hhkKeyboard = g.hhkKeyboard;
  s.hwndTutor = g.hwndTutor;
  s.msgTutor = g.msgTutor;
  s.wParamTutor = g.wParamTutor;
  for (const zev::Permission& p : g.permissions) {
    s.records.push_back({p.hwndWatch, p.hwndNotify, p.msg, p.wParam, p.lParam});
  }
  s.recordsAllocated = s.records.size();
  // The first node is part of g_state itself and is not allocated, so three records give two nodes
  // here.
  for (const zev::PermissionNode* node = g.permissions.next; node != nullptr; node = node->next) {
    ++s.nodesAllocated;
  }
  return s;
}

std::vector<std::string> Session::Invariants() const {
  std::vector<std::string> problems;
  if (!loaded()) {
    return problems;
  }
  const zev::TutorState& g = zev::g_state;
  const sim::SharedHeap& heap = sys_->heap();
  std::size_t records = 0;
  std::size_t nodes = 0;
  for (const zev::PermissionNode* node = &g.permissions; node != nullptr; node = node->next) {
    if (node != &g.permissions) {
      ++nodes;
      if (heap.BlockId(node) == 0) {
        problems.push_back("node " + std::to_string(nodes) + " of the chain is no live block");
      }
    }
    // Only the first node may lack a record, and only when nothing follows it: that is the empty
    // stack.
    if (node->perm == nullptr) {
      if (node != &g.permissions || node->next != nullptr) {
        problems.push_back("a node without a record in the chain");
      }
      break;
    }
    ++records;
    if (heap.BlockId(node->perm) == 0) {
      problems.push_back("record " + std::to_string(records) + " is no live block");
    }
  }
  if (records > 0 && nodes != records - 1) {
    problems.push_back(std::to_string(records) + " records in " + std::to_string(nodes + 1) +
                       " nodes");
  }
  // Three records need three record blocks and two nodes, five live blocks in all; a sixth would
  // belong to no part of the stack.
  if (heap.LiveBlocks() != records + nodes) {
    problems.push_back(std::to_string(heap.LiveBlocks()) + " shared blocks live, the stack holds " +
                       std::to_string(records + nodes));
  }
  // Checked one way only: records without a hook are not reported.
  if (records == 0 && (g.hhkMouse != 0 || g.hhkKeyboard != 0)) {
    problems.push_back("a hook is installed while the stack is empty");
  }
  if (g.fUnlocked != 0 && g.fUnlocked != 1) {
    problems.push_back("fUnlocked is " + std::to_string(g.fUnlocked));
  }
  for (const std::string& v : heap.Violations()) {
    problems.push_back("shared heap: " + v);
  }
  return problems;
}

// ---- A step ----------------------------------------------------------------

void Session::CompareStates(std::vector<std::string>& problems) const {
  const std::string difference = model::Difference(model_.Snapshot(), LibraryState());
  if (!difference.empty()) {
    problems.push_back("the state differs (expected is the model's):\n" + difference);
  }
}

std::vector<std::string> Session::Step(const Op& o) {
  ++steps_;
  std::vector<std::string> problems;
  captures_.clear();
  const std::size_t mark = sys_->recorder().Mark();
  // A fault becomes a problem of this step instead of ending the run, and what was recorded up to
  // it is still collected and replayed.
  try {
    Perform(o, problems);
  } catch (const sim::GeneralProtectionFault& fault) {
    problems.push_back(std::string("general protection fault: ") + fault.what());
  } catch (const std::exception& e) {
    problems.push_back(std::string("the platform failed: ") + e.what());
  }
  ReplaceEndedTasks();
  NoteNewWindows();
  const std::vector<model::Event> tree = Collect(mark, problems);
  NoteLessons(tree);
  replay_.ClearDivergences();
  // Calls made within an export sit below it in the tree, so any other event at the top level was
  // made outside an export.
  for (const model::Event& e : tree) {
    if (e.kind == model::EventKind::Export) {
      replay_.Run(e);
    } else {
      problems.push_back("the library called " + model::Describe(e) + " outside any export");
    }
  }
  for (const std::string& d : replay_.Divergences()) {
    problems.push_back(d);
  }
  CheckBuffers(problems);
  if (loaded()) {
    figures_.deepestStack = std::max(figures_.deepestStack, zev::g_state.permissions.Count());
    CompareStates(problems);
  }
  return problems;
}

std::vector<std::string> Session::BuildStack(std::size_t count, const Op& push) {
  std::vector<std::string> problems = Step(push);
  // A count of 0 behaves like 1, since the first push has been made by then.
  if (!problems.empty() || count < 2) {
    return problems;
  }
  {
    // The pause ends with this block. The pushes go straight to PerformExport and bypass Step with
    // its comparison; for a count of 65536 the loop makes 65535 of them.
    const sim::RecordingPaused paused(sys_->recorder());
    for (std::size_t i = 1; i < count; ++i) {
      PerformExport(*tasks_[push.task % kTasks], push);
    }
  }
  // These pushes left no recording, so there are no library results to answer the model's calls
  // with. Granting covers just this build and is switched off right after it.
  replay_.SetGranting(true);
  model_.BuildStack(
      count - 1,
      {Window(push.windows[0]), Window(push.windows[1]), static_cast<zev::UINT>(push.values[0]),
       static_cast<zev::WPARAM>(push.values[1]), static_cast<zev::LPARAM>(push.values[2])});
  replay_.SetGranting(false);
  for (const std::string& d : replay_.Divergences()) {
    problems.push_back("building the model's stack: " + d);
  }
  replay_.ClearDivergences();
  CompareStates(problems);
  return problems;
}

std::vector<std::string> Session::Steps(std::span<const Op> ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    std::vector<std::string> problems = Step(ops[i]);
    if (!problems.empty()) {
      for (std::string& p : problems) {
        p = "step " + std::to_string(i + 1) + ", " + Describe(ops[i]) + ": " + p;
      }
      // Going on would run later steps from states that may already differ, and their problems
      // would hide the first cause.
      return problems;
    }
  }
  return {};
}

}  // namespace differential
