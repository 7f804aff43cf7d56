#include "runner/wine/sim_only.h"

#include <algorithm>
#include <set>

#include "runner/lexer.h"
#include "runner/signatures.h"

namespace runner::wine {
namespace {

// Why a statement cannot run on Wine, and where its line says so.
struct Refusal {
  int column;
  std::string what;  // the statement or option, as written
  std::string why;
};

class Pass {
 public:
  Pass(const Script& script, std::string_view text) : script_(script) {
    std::size_t at = 0;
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

  const Word* OptionWord(std::string_view key) const {
    const auto it =
        std::find_if(words_.begin(), words_.end(), [&](const Word& w) { return w.key == key; });
    return it == words_.end() ? nullptr : &*it;
  }

  // The n-th word without a key, the statement's own word being 0.
  const Word& Positional(std::size_t n) const {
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
  void RefuseOption(std::vector<Refusal>& found, std::string_view key, std::string why) const {
    if (const Word* w = OptionWord(key)) {
      found.push_back(Refusal{w->keyColumn, "'" + std::string(key) + "='", std::move(why)});
    }
  }

  // ---- The statements -----------------------------------------------------------

  void Check(const NewTask& s, std::vector<Refusal>& found) const {
    const TaskName& t = script_.tasks[s.task];
    if (t.queue != 0) {
      RefuseOption(found, "queue", "a task's queue on Wine has the size Wine gives it");
    }
    if (t.peeksFirst) {
      RefuseOption(found, "peeks",
                   "the task program takes each message once; a task that peeks first is a "
                   "program of the simulated Windows");
    }
  }

  void Check(const NewWindow& s, std::vector<Refusal>& found) const {
    if (script_.windows[s.window].handle != 0) {
      RefuseOption(found, "handle", "Wine chooses every window's handle itself");
    }
  }

  void Check(const Call& s, std::vector<Refusal>& found) const {
    const Signature& sig = SignatureOf(s.ordinal);
    const bool lesson = Verb().text == "lesson";
    for (std::size_t i = 0; i < s.args.size(); ++i) {
      const Param p = sig.params[i];
      const Value& v = s.args[i];
      if ((p == Param::Text || p == Param::MouseHook) && v.kind == Value::Kind::Number &&
          v.number != 0) {
        Refuse(found, Positional(lesson ? 2 : 3 + i),
               "a raw far pointer names memory of the simulated Windows, nothing in a Win32 "
               "process");
      }
    }
  }

  void Check(const Mouse& s, std::vector<Refusal>& found) {
    const auto button = static_cast<int>(s.button);
    const bool down = buttonsDown_.count(button) != 0;
    switch (s.action) {
      case Mouse::Action::Message:
        Refuse(found, Verb(),
               "on Wine a message goes through the mouse hook only as the input of a real "
               "mouse");
        break;
      case Mouse::Action::Press:
      case Mouse::Action::Click:
      case Mouse::Action::DoubleClick:
        if (down) {
          Refuse(found, Verb(), "the X server presses a button that is already down only once");
        }
        if (s.action == Mouse::Action::Press) {
          buttonsDown_.insert(button);
        }
        break;
      case Mouse::Action::Release:
        if (!down) {
          Refuse(found, Verb(), "the X server releases only a button that is down");
        }
        buttonsDown_.erase(button);
        break;
      case Mouse::Action::Move:
        break;
    }
  }

  void Check(const Key& s, std::vector<Refusal>& found) {
    if (s.to) {
      RefuseOption(found, "to",
                   "with no active window a key reaches no task on Wine: keys go to a window");
    }
    if (s.repeat != 0) {
      RefuseOption(found, "repeat",
                   "the X server presses a key that is already down only once, so it cannot "
                   "type autorepeat");
    }
    const bool down = keysDown_.count(s.vk) != 0;
    if (s.action != Key::Action::Up && down) {
      Refuse(found, Verb(), "the X server presses a key that is already down only once");
    }
    if (s.action == Key::Action::Up && !down) {
      Refuse(found, Verb(), "the X server releases only a key that is down");
    }
    if (s.action == Key::Action::Down) {
      keysDown_.insert(s.vk);
    } else {
      keysDown_.erase(s.vk);
    }
  }

  void Check(const Destroy& s, std::vector<Refusal>& /*found*/) {
    for (WindowId w = 0; w < script_.windows.size(); ++w) {
      for (std::optional<WindowId> up = w; up; up = script_.windows[*up].parent) {
        if (*up == s.window) {
          gone_.insert(w);
          break;
        }
      }
    }
  }

  void Check(const End& s, std::vector<Refusal>& /*found*/) {
    for (WindowId w = 0; w < script_.windows.size(); ++w) {
      if (script_.windows[w].task == s.task) {
        gone_.insert(w);
      }
    }
  }

  void Check(const Fault& s, std::vector<Refusal>& found) const {
    Refuse(found, Verb(),
           s.rule == Fault::Rule::Clear ? "no service of Wine's is made to fail, so none is cleared"
                                        : "Wine's services cannot be made to fail");
  }

  void Check(const Queue& /*s*/, std::vector<Refusal>& found) const {
    Refuse(found, Verb(), "a task program's message loop always runs: its queue cannot be held");
  }

  void Check(const Expect& e, std::vector<Refusal>& found) const {
    if (e.what == Expect::What::Posted && !e.filter.empty() &&
        e.filter[0].kind == Value::Kind::Window && gone_.count(e.filter[0].window) != 0) {
      const bool none = Positional(1).text == "no";
      const Word& window = Positional(none ? 3 : 2);
      found.push_back(Refusal{window.column, "'expect posted' for a window that is gone",
                              "Wine shows a notification only as a message its window "
                              "receives"});
    }
  }

  void Check(const NewProgram& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Library& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Activate& /*s*/, std::vector<Refusal>& /*found*/) const {}
  void Check(const Say& /*s*/, std::vector<Refusal>& /*found*/) const {}

  const Script& script_;
  std::vector<std::string_view> lines_;
  std::vector<Word> words_;  // of the step being checked
  std::set<int> buttonsDown_;
  std::set<zev::WORD> keysDown_;
  std::set<WindowId> gone_;
};

}  // namespace

std::vector<std::string> SimulatedOnly(const Script& script, std::string_view text) {
  return Pass(script, text).Run();
}

}  // namespace runner::wine
