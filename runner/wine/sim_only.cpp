/*
 * Finds the steps of a parsed script that a run on Wine has to refuse, and words one error for
 * each reason. The errors need columns, so Run splits the step's source line again, and the checks
 * pick out of those words the one to blame. A step is tested first against the table of
 * statements, then by the Check overload for its type. Steps are taken in script order, because
 * the mouse buttons held down carry over from one step to the next.
 */
#include "runner/wine/sim_only.h"

#include <algorithm>
#include <set>

#include "runner/script/lexer.h"
#include "runner/script/statements.h"
#include "runner/wine/protocol.h"
#include "trace/signatures.h"

namespace runner::wine {
namespace {

// A statement's own words in its usage, before what it takes: "on request"
// of "on request TASK ... end".
std::string StatementWords(std::string_view usage) {
  std::string words;
  for (const std::string_view w : zevtask::Words(usage)) {
    // A capital letter, a bracket or a quote marks what the statement takes, so its own words end
    // there. The loop stops at TASK in "on request TASK ... end", and the closing "end" is never
    // reached.
    if (w.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ[\"") != std::string_view::npos) {
      break;
    }
    words.append(words.empty() ? "" : " ").append(w);
  }
  return words;
}

// Why a statement cannot run on Wine, and where its line says so.
struct Refusal {
  int column;
  std::string what;  // the statement or option, as written
  std::string why;
};

// One walk over one script. It holds a reference to the script and views into its text, so both
// must outlive it. Run does not clear the held buttons, so a second Run on the same object would
// start with those the first left down.
class Pass {
 public:
  Pass(const Script& script, std::string_view text, bool comparing)
      : script_(script), comparing_(comparing) {
    std::size_t at = 0;
    // The bound is inclusive, so an empty text still gives one empty line, and "a\n" gives "a" and
    // "". At the last line find returns npos, min turns that into the end of the text, and the
    // step past it ends the loop.
    while (at <= text.size()) {
      const std::size_t eol = std::min(text.find('\n', at), text.size());
      lines_.push_back(text.substr(at, eol - at));
      at = eol + 1;
    }
  }

  std::vector<std::string> Run() {
    std::vector<std::string> errors;
    for (const Step& step : script_.steps) {
      if (std::holds_alternative<Say>(step.action)) {
        continue;
      }
      words_ = step.line >= 1 && static_cast<std::size_t>(step.line) <= lines_.size()
                   ? SplitLine(lines_[static_cast<std::size_t>(step.line) - 1]).words
                   : std::vector<Word>();
      if (words_.empty()) {
        continue;
      }
      std::vector<Refusal> found;
      // Whole statements, as the table of statements says.
      const auto verb = std::find_if(kVerbs.begin(), kVerbs.end(),
                                     [&](const VerbInfo& v) { return v.word == Verb().text; });
      // The table can refuse the statement as a whole, and the check of its type can still add
      // refusals of its own; the table's error then comes first.
      if (verb != kVerbs.end() && !verb->simulatedOnly.empty()) {
        found.push_back(Refusal{Verb().column, "'" + StatementWords(verb->usage) + "'",
                                std::string(verb->simulatedOnly)});
      }
      // The visit is compiled for each type a step can hold, so each needs an overload that
      // accepts it. That is why the types with nothing to check have empty ones below.
      std::visit([&](const auto& a) { Check(a, found); }, step.action);
      for (const Refusal& r : found) {
        errors.push_back(script_.file + ":" + std::to_string(step.line) + ":" +
                         std::to_string(r.column) + ": error: " + r.what +
                         " runs only on the simulated Windows: " + r.why);
      }
    }
    return errors;
  }

 private:
  // ---- Where words are ------------------------------------------------------

  const Word& Verb() const { return words_.front(); }

  // Null when the line does not write the option. The pointer leads into words_ and is good until
  // Run splits the next step's line.
  const Word* OptionWord(std::string_view key) const {
    const auto it =
        std::find_if(words_.begin(), words_.end(), [&](const Word& w) { return w.key == key; });
    return it == words_.end() ? nullptr : &*it;
  }

  // The n-th word without a key, the statement's own word being 0.
  const Word& Positional(std::size_t n) const {
    // Words with a key do not count, wherever they stand: in "a k=1 b", word 1 is "b". When the
    // line has too few words the last one is returned, so an error still gets a column.
    std::size_t seen = 0;
    for (const Word& w : words_) {
      if (w.key.empty() && seen++ == n) {
        return w;
      }
    }
    return words_.back();
  }

  void Refuse(std::vector<Refusal>& found, const Word& w, std::string why) const {
    found.push_back(Refusal{w.column, "'" + w.text + "'", std::move(why)});
  }
  // Points at the key rather than the value, and does nothing when the option is not on the line.
  void RefuseOption(std::vector<Refusal>& found, std::string_view key, std::string why) const {
    if (const Word* w = OptionWord(key)) {
      found.push_back(Refusal{w->keyColumn, "'" + std::string(key) + "='", std::move(why)});
    }
  }

  // ---- The statements -----------------------------------------------------------

  void Check(const NewTask& s, std::vector<Refusal>& found) const {
    const TaskName& t = script_.tasks[s.task];
    if (t.queue != 0) {
      RefuseOption(found, "queue",
                   "no Win32 program sets the size of its queue: Win32 gives every thread a "
                   "queue of thousands of messages, where Windows 3.1 gave 8");
    }
  }

  void Check(const NewWindow& s, std::vector<Refusal>& found) const {
    if (script_.windows[s.window].handle != 0) {
      RefuseOption(found, "handle", "Wine chooses every window's handle itself");
    }
  }

  // Judges each argument by the type its export declares for it and by the way the script writes
  // it. The arguments must not outnumber the signature's parameters, as both are read with the
  // same index.
  void Check(const Call& s, std::vector<Refusal>& found) const {
    const trace::Signature& sig = trace::SignatureOf(s.ordinal);
    const bool lesson = Verb().text == "lesson";
    for (std::size_t i = 0; i < s.args.size(); ++i) {
      const trace::Param p = sig.params[i];
      const Value& v = s.args[i];
      // In the general form argument 0 is word 3, argument 1 word 4 and so on; a lesson statement
      // has its argument at word 2.
      const Word& word = Positional(lesson ? 2 : 3 + i);
      // A null pointer names no record, so 0 is let through. This test and the handle test below
      // cannot both hold for one argument: this one needs a plain number for a hook record, that
      // one a plain number for a window or a record written out.
      if (p == trace::Param::MouseHook && v.kind == Value::Kind::Number && v.number != 0) {
        Refuse(found, word,
               "the record a raw far pointer names is laid out for 16-bit code "
               "(MOUSEHOOKSTRUCT16, the window a word at offset 4), and a Win32 hook reads the "
               "32-bit MOUSEHOOKSTRUCT (the window at offset 8): the same bytes name another "
               "window there");
      }
      const bool byNumber = (p == trace::Param::Window && v.kind == Value::Kind::Number) ||
                            (v.kind == Value::Kind::MouseHook && v.byHandle);
      if (byNumber && v.number != 0) {
        Refuse(found, word,
               "a window handle written as a number names a window of the simulated Windows; "
               "Wine gives its windows handles of its own");
      }
    }
  }

  void Check(const Mouse& written, std::vector<Refusal>& found) {
    // With no user action to match, the step is refused and the held buttons stay as they were.
    const std::optional<Mouse> s = AsUserAction(written);
    if (!s) {
      Refuse(found, Positional(2),
             "on Wine a mouse message reaches the hook only as what a real mouse does: a press, "
             "a release or a move (a double-click is two presses)");
      return;
    }
    const auto button = static_cast<int>(s->button);
    switch (s->action) {
      case Mouse::Action::Press:
      case Mouse::Action::Click:
      case Mouse::Action::DoubleClick:
        // A click begins with a press, so it too is refused while its button is held. It also ends
        // with a release, so a plain press alone adds to the set: press, click of one button is
        // refused, press, release, click is not.
        if (buttonsDown_.count(button) != 0) {
          Refuse(found, Verb(), "the X server presses a button that is already down only once");
        }
        if (s->action == Mouse::Action::Press) {
          buttonsDown_.insert(button);
        }
        break;
      case Mouse::Action::Release:
        buttonsDown_.erase(button);
        break;
      case Mouse::Action::Move:
      case Mouse::Action::Message:
        break;
    }
  }

  void Check(const Key& s, std::vector<Refusal>& found) const {
    if (s.to) {
      RefuseOption(found, "to",
                   "with no active window a key reaches no task on Wine: keys go to a window");
    }
  }

  // Empty overloads, here and below, for the visit in Run.
  void Check(const Destroy& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const End& /*s*/, std::vector<Refusal>& /*found*/) const {}

  // Refused as statements, by the table, where they are.
  void Check(const Queue& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const OnRequest& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Repeat& /*s*/, std::vector<Refusal>& /*found*/) const {}

  // What only the simulated Windows shows: a run on both checks it there.
  void Check(const Expect& e, std::vector<Refusal>& found) const {
    if (comparing_) {
      return;
    }
    // "expect no ..." pushes the later words one place on: the kind is word 1 or 2, and the
    // message, second of the filter, word 3 or 4.
    const bool none = Positional(1).text == "no";
    const std::string there = " (a run on both checks it there)";
    const ExpectInfo& info = InfoOf(e.what);
    switch (OnlySimulatedShows(e)) {
      case ShownOnlySimulated::No:
        break;
      case ShownOnlySimulated::Kind:
        found.push_back(Refusal{Positional(none ? 2 : 1).column,
                                "'expect " + std::string(info.word) + "'",
                                std::string(info.simulatedOnly) + there});
        break;
      case ShownOnlySimulated::Activation:
        found.push_back(Refusal{Positional(none ? 4 : 3).column,
                                "'expect " + std::string(info.word) + "' of WM_MOUSEACTIVATE",
                                "Win32 sends the activation outside the hook chain, and the "
                                "hook sees the press itself; the window gets it also for a press "
                                "on a child of the active window" +
                                    there});
        break;
    }
  }

  void Check(const Fault& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const NewProgram& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Library& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Activate& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Say& /*s*/, std::vector<Refusal>& /*found*/) const {}

  const Script& script_;
  bool comparing_;  // the run is on both platforms
  std::vector<std::string_view> lines_;
  std::vector<Word> words_;  // of the step being checked
  // Held at this point of the script, whichever task a step names, as there is one pointer for
  // them all.
  std::set<int> buttonsDown_;
};

}  // namespace

std::vector<std::string> SimulatedOnly(const Script& script, std::string_view text,
                                       bool comparing) {
  return Pass(script, text, comparing).Run();
}

ShownOnlySimulated OnlySimulatedShows(const Expect& e) {
  // Asked first, so an expectation whose whole kind is simulated is reported as that, even if its
  // filter names the activation too.
  if (!InfoOf(e.what).simulatedOnly.empty()) {
    return ShownOnlySimulated::Kind;
  }
  const std::vector<Value>& f = e.filter;
  // The second filter value is the message. An expectation that leaves it out, or does not give it
  // as a number, is not taken for an activation.
  if ((e.what == Expect::What::Swallowed || e.what == Expect::What::Passed ||
       e.what == Expect::What::Received) &&
      f.size() >= 2 && f[1].kind == Value::Kind::Number && f[1].number == zev::WM_MOUSEACTIVATE) {
    return ShownOnlySimulated::Activation;
  }
  return ShownOnlySimulated::No;
}

}  // namespace runner::wine
