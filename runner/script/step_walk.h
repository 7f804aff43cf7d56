// The walk over a script's steps that every session shares: a `repeat` runs
// its block again and again, an `on request` block is armed for the step
// that follows it, and every other step is carried out.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "runner/script/script.h"

namespace runner {

// An `on request` block waiting for, or serving, a step.
struct ArmedBlock {
  std::size_t step;  // its OnRequest step
  TaskId task;
  int line;
};

// One level of running: the script's top level, or a block running while a
// tutor handles a lesson request.
struct BlockLevel {
  std::vector<ArmedBlock> pending;  // armed for the next step
  std::vector<ArmedBlock> active;   // armed for the step now running
  std::optional<TaskId> requestTask;
};

// Walks steps [begin, end): `repeats(step)` as a repeat starts, `arm(block)`
// for an `on request` block, `perform(step)` for every other step.
template <class Repeats, class Arm, class Perform>
void WalkSteps(const Script& script, std::size_t begin, std::size_t end, const Repeats& repeats,
               const Arm& arm, const Perform& perform) {
  for (std::size_t i = begin; i < end;) {
    const Step& step = script.steps[i];
    if (const auto* r = std::get_if<Repeat>(&step.action)) {
      repeats(step);
      for (unsigned n = 0; n < r->count; ++n) {
        WalkSteps(script, i + 1, i + 1 + r->body, repeats, arm, perform);
      }
      i += 1 + r->body;
      continue;
    }
    if (const auto* o = std::get_if<OnRequest>(&step.action)) {
      arm(ArmedBlock{i, o->task, step.line});
      i += 1 + o->body;
      continue;
    }
    perform(step);
    ++i;
  }
}

// Runs a session's steps [begin, end): a repeat's line is echoed as it
// starts, an `on request` block is armed at the innermost level, and the
// session performs every other step. Both sessions run their steps here.
template <class Session>
void RunSessionSteps(Session& s, std::size_t begin, std::size_t end) {
  WalkSteps(
      s.script_, begin, end,
      [&s](const Step& step) {
        s.current_ = &step;
        s.timeline_.Echo(s.Now(), step.line, "", s.RowDepth(), step.source);
      },
      [&s](const ArmedBlock& armed) { s.levels_.back().pending.push_back(armed); },
      [&s](const Step& step) { s.Perform(step); });
}

}  // namespace runner
