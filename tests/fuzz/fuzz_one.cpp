/*
 * Decodes the input once and steps a new Session through the operations. After each step it
 * gathers the differences, broken invariants and bad results, and the first step with any of them
 * ends the run. Problems carry the step number counted from one, as Report numbers the operations,
 * so the two lists can be matched.
 */
#include "tests/fuzz/fuzz_one.h"

#include <exception>

namespace differential {

FuzzOutcome FuzzOne(std::span<const std::uint8_t> input) {
  FuzzOutcome out;
  out.ops = Decode(input);
  try {
    Session session;
    for (std::size_t i = 0; i < out.ops.size() && out.problems.empty(); ++i) {
      std::vector<std::string> problems = session.Step(out.ops[i]);
      for (std::string& p : session.Invariants()) {
        problems.push_back("invariant: " + p);
      }
      for (const std::string& p : session.badBools()) {
        problems.push_back("result: " + p);
      }
      for (std::string& p : problems) {
        out.problems.push_back("step " + std::to_string(i + 1) + ": " + p);
      }
    }
    out.figures = session.figures();
  } catch (const std::exception& e) {
    // Figures are copied only after the loop, so they keep their initial values here.
    out.problems.push_back(std::string("the run could not go on: ") + e.what());
  }
  return out;
}

std::string Report(const FuzzOutcome& outcome) {
  std::string text = "operations:\n";
  for (std::size_t i = 0; i < outcome.ops.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + Describe(outcome.ops[i]) + "\n";
  }
  text += "differences:\n";
  for (const std::string& p : outcome.problems) {
    text += "  " + p + "\n";
  }
  return text;
}

}  // namespace differential
