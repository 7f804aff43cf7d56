/*
 * Checks whether the second bitness a script asks for can be run too. MissingBitness takes that
 * bitness from OtherBitness, looks for its build beside the one in use, and turns a gap into a
 * one-line error. OptionColumn points the error at the option in the script text.
 */
#include "runner/wine/bitness.h"

#include <algorithm>

#include "runner/script/lexer.h"

namespace runner::wine {
namespace {

// Where the option `key=` starts on line `line` of `text`; 1 when it is not there.
int OptionColumn(std::string_view text, int line, std::string_view key) {
  std::size_t at = 0;
  for (int n = 1; n < line && at != std::string_view::npos; ++n) {
    at = text.find('\n', at);
    at = at == std::string_view::npos ? at : at + 1;
  }
  if (at == std::string_view::npos) {
    return 1;
  }
  // On a last line without a newline the computed length is huge, and substr cuts it to the text's
  // end.
  const std::vector<Word> words = SplitLine(text.substr(at, text.find('\n', at) - at)).words;
  const auto it =
      std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.key == key; });
  return it == words.end() ? 1 : it->keyColumn;
}

}  // namespace

int OtherBitness(const Script& script, int runBits) {
  for (const TaskName& t : script.tasks) {
    if (t.bits != 0 && t.bits != runBits) {
      return t.bits;
    }
  }
  return 0;
}

std::vector<std::string> MissingBitness(const Script& script, std::string_view text,
                                        const WineSetup& setup) {
  const WindowsBinaries run = FindWindowsBinaries(setup.build);
  if (!run.missing.empty()) {
    return {};
  }
  const int other = OtherBitness(script, run.bits);
  if (other == 0) {
    return {};
  }
  const std::string missing = FindBeside(run, other).missing;
  if (missing.empty()) {
    return {};
  }
  // This finds a task for certain, because other was taken from one of them.
  const auto asks = std::find_if(script.tasks.begin(), script.tasks.end(),
                                 [&](const TaskName& t) { return t.bits == other; });
  const std::string bits = std::to_string(other);
  return {script.file + ":" + std::to_string(asks->line) + ":" +
          std::to_string(OptionColumn(text, asks->line, "bits")) + ": error: task " + asks->name +
          " bits=" + bits + " runs the " + bits + "-bit task program, and " + missing};
}

}  // namespace runner::wine
