/*
 * Turns the text of a session script into a list of steps, or into a list of errors with line and
 * column. Parser::Run takes the text line by line; Line splits a line into words, wraps them in a
 * Statement and hands it to Dispatch, whose branches check the words and add a step. Trouble is
 * thrown as a Failure and caught per line, so one pass can report several errors. The parser also
 * tracks which tasks and windows exist at each line, so names must be declared before use and a
 * destroyed window cannot be acted on.
 */
#include "runner/parser.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "frame/export_table.h"
#include "runner/lexer.h"
#include "runner/names.h"
#include "runner/signatures.h"

namespace runner {
namespace {

// Reading stops once this many lines have failed.
constexpr std::size_t kMaxErrors = 20;

// What is wrong with a line; thrown inside the parser, caught per line.
struct Failure {
  std::string message;
  // Columns count from 1, so the place just behind a line is its length plus one.
  int column;
};

std::string Quote(std::string_view name) {
  std::string quoted(1, '\'');
  quoted.append(name).push_back('\'');
  return quoted;
}

// Edit distance by insertions, deletions and replacements, ignoring ASCII case: "clik" and "Click"
// are 1 apart. One row of the table is kept and overwritten for each letter of a. ParseFault uses
// a distance of 0 as a case-blind comparison.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, because it is the diagonal neighbour of the next
      // column.
      const std::size_t above = row[j];
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'click'?)" when one candidate is close.
template <typename Names>
std::string Suggest(std::string_view word, const Names& candidates) {
  std::string best;
  // Starting at 3 lets through names at most 2 edits away. On a tie the earlier candidate stays.
  std::size_t bestDistance = 3;
  for (const auto& c : candidates) {
    const std::string_view name(c);
    const std::size_t d = Distance(word, name);
    // The second test keeps out names that match in no letter: "xy" is 2 edits from "ab", but that
    // is the whole name.
    if (d < bestDistance && d < name.size()) {
      bestDistance = d;
      best = std::string(name);
    }
  }
  return best.empty() ? std::string() : " (did you mean " + Quote(best) + "?)";
}

struct Verb {
  std::string_view name;
  std::string_view usage;
};

// A statement must be listed here to be recognised, and the usage text is quoted in its error
// messages. Line takes headings and notes with a text before it searches this table; having them
// here also lets "headng" be answered with a suggestion.
constexpr std::array kVerbs = {
    Verb{"task", "task NAME [queue=N] [peeks=yes|no]"},
    Verb{"window", "window NAME [task=TASK] [parent=WINDOW] [handle=N] [reply=N]"},
    Verb{"program", "program DURIZUZ.EXE as NAME [reply=N] [register=yes|no]"},
    Verb{"load", "load TASK"},
    Verb{"unload", "unload TASK"},
    Verb{"call", "call TASK EXPORT [ARGUMENT...]"},
    Verb{"lesson", "lesson TASK \"TEXT\"|null"},
    Verb{"activate", "activate WINDOW|none"},
    Verb{"click", "click WINDOW [button=left|right|middle] [area=client|nc]"},
    Verb{"dblclick", "dblclick WINDOW [button=left|right|middle] [area=client|nc]"},
    Verb{"press", "press WINDOW [button=left|right|middle] [area=client|nc]"},
    Verb{"release", "release WINDOW [button=left|right|middle] [area=client|nc]"},
    Verb{"move", "move WINDOW [area=client|nc]"},
    Verb{"mouse", "mouse WINDOW MESSAGE"},
    Verb{"key", "key KEY [repeat=N] [to=TASK]"},
    Verb{"keydown", "keydown KEY [to=TASK]"},
    Verb{"keyup", "keyup KEY [to=TASK]"},
    Verb{"destroy", "destroy WINDOW"},
    Verb{"end", "end TASK"},
    Verb{"fail", "fail SERVICE [next|always|nth=N|from=N]"},
    Verb{"clear", "clear SERVICE|all"},
    Verb{"hold", "hold TASK"},
    Verb{"pump", "pump TASK"},
    Verb{"heading", "heading TEXT"},
    Verb{"note", "note TEXT"},
    Verb{"expect", "expect result|state|posted|received|swallowed|passed|started|lesson ..."},
};

// The order must match the StateField enumerators, since ParseExpect casts an index to the enum
// and StateFieldName casts it back.
constexpr std::array<std::string_view, 8> kStateFields = {
    "hInstLib",  "fUnlocked",   "hhkMouse", "hhkKeyboard",
    "hwndTutor", "permissions", "msgTutor", "wParamTutor",
};

// Words with a meaning of their own in statements, such as "activate none" or "clear all". A task
// or window with such a name could not be told from them.
constexpr std::array<std::string_view, 4> kReserved = {"none", "null", "all", "no"};

// Without the blanks around it.
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(" \t\r") + 1 - first));
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The words of one line, taken in order; options by key.
class Statement {
 public:
  // Sorts the words into positional ones and key=value options, so options may stand anywhere
  // behind the statement's name. The Verb is kept by reference and must outlive the Statement;
  // Line passes an entry of kVerbs.
  Statement(const Verb& verb, std::vector<Word> words, int endColumn)
      : verb_(verb), endColumn_(endColumn) {
    for (Word& w : words) {
      if (w.key.empty()) {
        positional_.push_back(std::move(w));
        continue;
      }
      for (const Word& o : options_) {
        if (o.key == w.key) {
          // Reported at the second occurrence.
          throw Failure{"option " + Quote(w.key + "=") + " is given twice", w.keyColumn};
        }
      }
      options_.push_back(std::move(w));
    }
  }

  std::string_view verb() const { return verb_.name; }
  bool More() const { return next_ < positional_.size(); }
  // The pointer stays valid as long as the Statement, because the word list does not change after
  // construction. ParseCall relies on this when it collects its arguments.
  const Word* Peek() const { return More() ? &positional_[next_] : nullptr; }

  // The next word; `what` names it when it is missing.
  const Word& Next(std::string_view what) {
    if (!More()) {
      throw Failure{
          Quote(verb_.name) + " needs " + std::string(what) + " (" + std::string(verb_.usage) + ")",
          endColumn_};
    }
    // Taking a word only moves the index forward, so references handed out earlier remain usable.
    return positional_[next_++];
  }

  const Word* Option(std::string_view key) {
    for (Word& o : options_) {
      if (o.key == key) {
        // Asking for an option is what marks it as known. A method must therefore ask only for
        // options its statement allows, since Finish rejects the others. The key is kept as a
        // view, so callers pass string literals.
        used_.push_back(key);
        return &o;
      }
    }
    return nullptr;
  }

  // Fails on a word or an option nobody took.
  void Finish() const {
    if (More()) {
      const Word& extra = positional_[next_];
      throw Failure{"unexpected " + (extra.quoted ? std::string("text") : Quote(extra.text)) +
                        " after the " + std::string(verb_.name) + " statement (" +
                        std::string(verb_.usage) + ")",
                    extra.column};
    }
    for (const Word& o : options_) {
      // An example is "move W button=left": ParseMouse does not ask for button= on a move, so the
      // option is still unused here and fails.
      if (std::find(used_.begin(), used_.end(), o.key) == used_.end()) {
        throw Failure{Quote(verb_.name) + " takes no option " + Quote(o.key + "=") + " (" +
                          std::string(verb_.usage) + ")",
                      o.keyColumn};
      }
    }
  }

 private:
  const Verb& verb_;
  int endColumn_;
  std::vector<Word> positional_;
  std::vector<Word> options_;
  std::vector<std::string_view> used_;
  std::size_t next_ = 0;
};

class Parser {
 public:
  explicit Parser(std::string file) { script_.file = std::move(file); }

  // Parses the whole text once; the script and the errors are moved out at the end, so a Parser is
  // good for one run. An empty text gives a script without steps.
  ParseResult Run(std::string_view text) {
    int line = 0;
    while (!text.empty() && errors_.size() < kMaxErrors) {
      ++line;
      const std::size_t eol = text.find('\n');
      const std::string_view raw = text.substr(0, eol);
      // The last line may lack a newline; then everything left is removed, which ends the loop.
      text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
      try {
        Line(line, raw);
      } catch (const Failure& f) {
        // The names a failed line managed to declare stay known, which spares later lines from
        // follow-up errors about them.
        errors_.push_back(script_.file + ":" + std::to_string(line) + ":" +
                          std::to_string(f.column) + ": error: " + f.message);
      }
    }
    ParseResult result;
    // A single error withholds the whole script, so callers never see steps from a script that
    // failed in part.
    if (errors_.empty()) {
      result.script = std::move(script_);
    }
    result.errors = std::move(errors_);
    return result;
  }

 private:
  // ---- One line --------------------------------------------------------------

  void Line(int line, std::string_view raw) {
    // Set before anything else, because Add, the declarations and MarkGone all record the current
    // line from here.
    line_ = line;
    source_ = Trimmed(raw);
    // Headings and notes take the rest of the line as it stands.
    const std::size_t start = raw.find_first_not_of(" \t");
    if (start != std::string_view::npos) {
      const std::string_view rest = raw.substr(start);
      for (const std::string_view verb : {std::string_view("heading"), std::string_view("note")}) {
        // The word must end here, so "notes" is not taken for a note. This runs before the lexer,
        // which leaves quotes and other signs in the text untouched.
        if (rest.starts_with(verb) &&
            (rest.size() == verb.size() || rest[verb.size()] == ' ' || rest[verb.size()] == '\t')) {
          std::string_view said = rest.substr(verb.size());
          // For a text of blanks only, find_first_not_of returns npos, and the min turns that into
          // removing everything.
          said.remove_prefix(std::min(said.find_first_not_of(" \t"), said.size()));
          // If nothing but blanks is left, npos + 1 wraps around to 0 and the whole rest is
          // removed, which leads to the error below.
          said.remove_suffix(said.size() - (said.find_last_not_of(" \t\r") + 1));
          if (said.empty()) {
            throw Failure{Quote(verb) + " needs a text (" + std::string(verb) + " TEXT)",
                          static_cast<int>(raw.size()) + 1};
          }
          Add(Say{verb == "heading", std::string(said)});
          return;
        }
      }
    }
    LexedLine lexed = SplitLine(raw);
    if (lexed.error) {
      throw Failure{lexed.error->message, lexed.error->column};
    }
    // Replaces the full line set above, so that the step carries only the part up to where the
    // lexer says the code ends.
    source_ = Trimmed(raw.substr(0, lexed.codeEnd));
    if (lexed.words.empty()) {
      return;
    }
    // A copy, because the erase further down shifts the words and would leave a reference pointing
    // at the next one.
    const Word first = lexed.words.front();
    // Rejects a line that opens with an option, such as "task=A", or with a quoted text.
    if (!first.key.empty() || first.quoted) {
      throw Failure{"a line starts with a statement, such as 'task' or 'click'", first.column};
    }
    const auto verb = std::find_if(kVerbs.begin(), kVerbs.end(),
                                   [&](const Verb& v) { return v.name == first.text; });
    if (verb == kVerbs.end()) {
      std::vector<std::string_view> names;
      names.reserve(kVerbs.size());
      for (const Verb& v : kVerbs) {
        names.push_back(v.name);
      }
      throw Failure{"unknown statement " + Quote(first.text) + Suggest(first.text, names),
                    first.column};
    }
    lexed.words.erase(lexed.words.begin());
    // The column just behind the line is where a missing word is reported.
    Statement s(*verb, std::move(lexed.words), static_cast<int>(raw.size()) + 1);
    Dispatch(s);
    // Comes after Dispatch, since only then is it known which words and options were taken. The
    // step is already added by now, but a failure here still drops the script in Run.
    s.Finish();
  }

  void Dispatch(Statement& s) {
    const std::string_view v = s.verb();
    if (v == "task") {
      DeclareTask(s);
    } else if (v == "window") {
      DeclareWindow(s);
    } else if (v == "program") {
      DeclareProgram(s);
    } else if (v == "load" || v == "unload") {
      Add(Library{TaskRef(s.Next("a task")), v == "load"});
    } else if (v == "call") {
      ParseCall(s);
    } else if (v == "lesson") {
      ParseLesson(s);
    } else if (v == "activate") {
      const Word& w = s.Next("a window, or none");
      // Only the unquoted word means no window. It cannot clash with a window's name because
      // "none" is reserved.
      Add(Activate{w.text == "none" && !w.quoted ? std::nullopt
                                                 : std::optional(WindowRef(w, Use::Live))});
    } else if (v == "click" || v == "dblclick" || v == "press" || v == "release" || v == "move" ||
               v == "mouse") {
      ParseMouse(s);
    } else if (v == "key" || v == "keydown" || v == "keyup") {
      ParseKey(s);
    } else if (v == "destroy") {
      const WindowId w = WindowRef(s.Next("a window"), Use::Live);
      Add(Destroy{w});
      // Marked after the reference was checked as live, so a second destroy of the same window
      // fails and names this line.
      MarkGone(w);
    } else if (v == "end") {
      ParseEnd(s);
    } else if (v == "fail" || v == "clear") {
      ParseFault(s);
    } else if (v == "hold" || v == "pump") {
      Add(Queue{v == "hold" ? Queue::Action::Hold : Queue::Action::Pump,
                TaskRef(s.Next("a task"))});
    } else {
      // Takes every verb without a branch above, so a new entry in kVerbs needs its own branch or
      // it will be parsed as an expectation.
      ParseExpect(s);
    }
  }

  void Add(Action action) {
    // Notes, faults, holds and expectations leave these two fields alone, so several expectations
    // in a row all refer to the same earlier action.
    if (IsAction(action)) {
      lastAction_ = line_;
      lastWasCall_ = std::holds_alternative<Call>(action);
    }
    // The action is moved away here, so it has to be inspected before this line.
    script_.steps.push_back(Step{line_, source_, std::move(action)});
  }

  // ---- Declarations ----------------------------------------------------------

  void CheckNewName(const Word& w, bool dotted) {
    if (w.quoted) {
      throw Failure{"a name is written without quotes", w.column};
    }
    const std::string& name = w.text;
    bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && name.back() != '.';
    for (std::size_t i = 0; valid && i < name.size(); ++i) {
      // In a window's name a dot must follow a character that is not a dot. With the check on the
      // last character above, "A.main" passes while ".a", "a..b" and "a." fail.
      valid = IsNameChar(name[i]) || (dotted && name[i] == '.' && i > 0 && name[i - 1] != '.');
    }
    if (!valid) {
      throw Failure{Quote(name) + " is not a name: use letters, digits and '_'" +
                        (dotted ? std::string(", parts joined by '.'") : std::string()),
                    w.column};
    }
    // Names like WM_CHAR are refused too, since they read as numbers wherever a value is expected.
    if (ParseNumber(name) ||
        std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end()) {
      throw Failure{Quote(name) + " is a reserved word and cannot name a task or a window",
                    w.column};
    }
    // Tasks and windows share one set of names, so neither may reuse a name of the other, and
    // ended or destroyed ones keep theirs.
    if (const auto t = tasks_.find(name); t != tasks_.end()) {
      throw Failure{"task " + Quote(name) + " is already declared at line " +
                        std::to_string(script_.tasks[t->second].line),
                    w.column};
    }
    if (const auto win = windows_.find(name); win != windows_.end()) {
      throw Failure{"window " + Quote(name) + " is already declared at line " +
                        std::to_string(script_.windows[win->second].line),
                    w.column};
    }
  }

  // A TaskId is the index into script_.tasks. That list and taskEnded_ must grow together, or
  // CheckTaskLive would look at the wrong entry.
  TaskId NewTaskName(const Word& w, bool program) {
    CheckNewName(w, false);
    script_.tasks.push_back(TaskName{w.text, line_, program});
    taskEnded_.push_back(0);
    tasks_[w.text] = script_.tasks.size() - 1;
    return script_.tasks.size() - 1;
  }

  // Works like NewTaskName: the id is the index, and windowGone_ gets one entry per window. Dots
  // are allowed here.
  WindowId NewWindowName(const Word& w, TaskId task) {
    CheckNewName(w, true);
    WindowName win;
    win.name = w.text;
    win.line = line_;
    win.task = task;
    script_.windows.push_back(std::move(win));
    windowGone_.push_back(0);
    windows_[w.text] = script_.windows.size() - 1;
    return script_.windows.size() - 1;
  }

  void DeclareTask(Statement& s) {
    const TaskId t = NewTaskName(s.Next("a name"), false);
    if (const Word* q = s.Option("queue")) {
      // The name is registered before the options are read, so a bad queue size does not make
      // later uses of the task fail as well.
      script_.tasks[t].queue = static_cast<std::size_t>(Number(*q, 1, 120, "a queue size"));
    }
    if (const Word* p = s.Option("peeks")) {
      script_.tasks[t].peeksFirst = YesNo(*p);
    }
    Add(NewTask{t});
  }

  void DeclareWindow(Statement& s) {
    const Word& nameWord = s.Next("a name");
    std::optional<TaskId> task;
    if (const Word* t = s.Option("task")) {
      task = TaskRef(*t);
    } else {
      // Without task= the part before the first dot names the owner: "A.main" belongs to task A.
      const std::string prefix = nameWord.text.substr(0, nameWord.text.find('.'));
      const auto found = tasks_.find(prefix);
      // The second test is needed because a name without a dot is its own prefix and could match a
      // task of that name.
      if (found == tasks_.end() || nameWord.text.find('.') == std::string::npos) {
        throw Failure{"window " + Quote(nameWord.text) +
                          " needs task=TASK, or a name that starts with its task and a dot",
                      nameWord.column};
      }
      task = found->second;
      // TaskRef makes this check itself in the other branch; here the task was found directly in
      // the map.
      CheckTaskLive(*task, nameWord.column);
    }
    const Word* parent = s.Option("parent");
    // Resolved before the new window is registered, so a window cannot be its own parent. Every
    // parent thus has a smaller id than its child, and the walk up in MarkGone must end.
    const std::optional<WindowId> parentId =
        parent != nullptr ? std::optional(WindowRef(*parent, Use::Live)) : std::nullopt;
    const WindowId w = NewWindowName(nameWord, *task);
    // The reference holds only while script_.windows does not grow, so no window may be added
    // between here and the end of the method.
    WindowName& win = script_.windows[w];
    win.parent = parentId;
    if (const Word* h = s.Option("handle")) {
      win.handle = static_cast<zev::HWND>(Number(*h, 1, 0xFFFF, "a window handle"));
    }
    if (const Word* r = s.Option("reply")) {
      // The range covers signed and unsigned readings of 32 bits: both -1 and 0xFFFFFFFF are
      // stored as 0xFFFFFFFF.
      win.reply = static_cast<std::uint32_t>(Number(*r, -0x80000000LL, 0xFFFFFFFFLL, "a reply"));
    }
    Add(NewWindow{w});
  }

  void DeclareProgram(Statement& s) {
    const Word& file = s.Next("a file name");
    if (file.text.empty() || file.text.find_first_of(" \t") != std::string::npos) {
      throw Failure{"a program's file name is one word: DURIZUZ.EXE", file.column};
    }
    // Compared in upper case and with .EXE added when there is no dot, so "durizuz" is accepted.
    // The step keeps the name as it was written.
    std::string upper = file.text;
    for (char& c : upper) {
      c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (upper.find('.') == std::string::npos) {
      upper += ".EXE";
    }
    if (upper != "DURIZUZ.EXE") {
      throw Failure{"the library starts only the tutor program, DURIZUZ.EXE; " + Quote(file.text) +
                        " could never run",
                    file.column};
    }
    if (const auto seen = programs_.find(upper); seen != programs_.end()) {
      throw Failure{
          "program " + file.text + " is already declared at line " + std::to_string(seen->second),
          file.column};
    }
    const Word& as = s.Next("'as' and the name of its task");
    if (as.quoted || as.text != "as") {
      throw Failure{"expected 'as' before the name of the program's task", as.column};
    }
    const Word& name = s.Next("the name of its task");
    const TaskId t = NewTaskName(name, true);
    // The program's main window is declared along with its task: "as T" also creates "T.main". The
    // copied word keeps its column, so a clash over that name is reported at the task's name.
    Word main = name;
    main.text += ".main";
    const WindowId w = NewWindowName(main, t);
    // This mark exempts the window from MarkGone.
    script_.windows[w].program = true;
    programs_[upper] = line_;
    NewProgram p{file.text, t, w};
    // From here on ParseExpect accepts "expect lesson".
    tutorDeclared_ = true;
    if (const Word* r = s.Option("reply")) {
      p.reply = static_cast<std::uint32_t>(Number(*r, kMin32, kMax32, "a reply"));
    }
    if (const Word* r = s.Option("register")) {
      p.registers = YesNo(*r);
    }
    Add(p);
  }

  // ---- Names -----------------------------------------------------------------

  enum class Use : std::uint8_t { Value, Live };

  void CheckTaskLive(TaskId t, int column) const {
    // Lines count from 1, so 0 can stand for a task that is still alive.
    if (taskEnded_[t] != 0) {
      throw Failure{"task " + Quote(script_.tasks[t].name) + " ended at line " +
                        std::to_string(taskEnded_[t]),
                    column};
    }
  }

  // Finds a task declared on an earlier line and still alive. A quoted word is no name, even if
  // its text matches.
  TaskId TaskRef(const Word& w) {
    const auto found = tasks_.find(w.text);
    if (w.quoted || found == tasks_.end()) {
      std::vector<std::string_view> names;
      for (const TaskName& t : script_.tasks) {
        names.push_back(t.name);
      }
      // A window's name used by mistake gets a plain hint; otherwise the closest task is
      // suggested.
      const std::string hint =
          windows_.count(w.text) != 0 ? std::string(" (that is a window)") : Suggest(w.text, names);
      throw Failure{"no task named " + Quote(w.text) + " before this line" + hint, w.column};
    }
    CheckTaskLive(found->second, w.column);
    return found->second;
  }

  // Also returns windows that are already gone; whether that is acceptable is up to the caller.
  std::optional<WindowId> FindWindow(const Word& w) const {
    const auto found = windows_.find(w.text);
    if (w.quoted || found == windows_.end()) {
      return std::nullopt;
    }
    return found->second;
  }

  // Marked noreturn because WindowRef and WindowValue end in it without returning a value.
  [[noreturn]] void NoSuchWindow(const Word& w) const {
    std::vector<std::string_view> names;
    for (const WindowName& win : script_.windows) {
      names.push_back(win.name);
    }
    const std::string hint =
        tasks_.count(w.text) != 0 ? std::string(" (that is a task)") : Suggest(w.text, names);
    throw Failure{"no window named " + Quote(w.text) + " before this line" + hint, w.column};
  }

  // Use::Live refuses a window that was destroyed earlier, for statements that act on it.
  // Use::Value accepts it, so a stale window can still be named inside mousehook(...).
  WindowId WindowRef(const Word& w, Use use) const {
    const std::optional<WindowId> id = FindWindow(w);
    if (!id) {
      NoSuchWindow(w);
    }
    if (use == Use::Live && windowGone_[*id] != 0) {
      throw Failure{
          "window " + Quote(w.text) + " is gone since line " + std::to_string(windowGone_[*id]),
          w.column};
    }
    return *id;
  }

  void MarkGone(WindowId w) {
    // The window and every declared window below it; a program's windows are
    // told apart only at run time, since its task may start again.
    for (WindowId c = 0; c < script_.windows.size(); ++c) {
      // Starts at the window itself and climbs through its parents. With A.main above A.box above
      // A.ok, destroying A.main marks all three. A window that is already gone keeps the line that
      // destroyed it first.
      for (std::optional<WindowId> up = c; up; up = script_.windows[*up].parent) {
        if (*up == w && windowGone_[c] == 0 && !script_.windows[c].program) {
          windowGone_[c] = line_;
          break;
        }
      }
    }
  }

  void ParseEnd(Statement& s) {
    const TaskId t = TaskRef(s.Next("a task"));
    Add(End{t});
    // A program's task is not marked as ended, so later lines may go on naming it.
    if (script_.tasks[t].program) {
      return;
    }
    taskEnded_[t] = line_;
    for (WindowId w = 0; w < script_.windows.size(); ++w) {
      if (script_.windows[w].task == t) {
        // Takes the windows below as well, even when they belong to another task.
        MarkGone(w);
      }
    }
  }

  // ---- Values ----------------------------------------------------------------

  static std::int64_t Number(const Word& w, std::int64_t min, std::int64_t max,
                             std::string_view what) {
    // A quoted text is not read as a number, even when it holds only digits.
    const std::optional<std::int64_t> n = w.quoted ? std::nullopt : ParseNumber(w.text);
    if (!n) {
      throw Failure{(w.quoted ? std::string("a text") : Quote(w.text)) + " is not " +
                        std::string(what) + " (a number such as 12 or 0x0401, or a name " +
                        "such as WM_USER+1)",
                    w.column};
    }
    // Both limits are included. The value is returned as written, without wrapping, so -1 stays
    // -1.
    if (*n < min || *n > max) {
      throw Failure{w.text + " does not fit " + std::string(what) + " (" + std::to_string(min) +
                        " to " + std::to_string(max) + ")",
                    w.column};
    }
    return *n;
  }

  static bool YesNo(const Word& w) {
    if (w.text == "yes") {
      return true;
    }
    if (w.text == "no") {
      return false;
    }
    throw Failure{"option " + Quote(w.key + "=") + " is yes or no", w.column};
  }

  // The 16-bit and 32-bit ranges run from the lowest signed to the highest unsigned value, so a
  // script may write either -1 or 0xFFFF.
  static constexpr std::int64_t kMin16 = -0x8000;
  static constexpr std::int64_t kMax16 = 0xFFFF;
  static constexpr std::int64_t kMin32 = -0x80000000LL;
  static constexpr std::int64_t kMax32 = 0xFFFFFFFFLL;

  // Tries a declared window first, then a raw handle from 0 to 0xFFFF. There is no check for live
  // windows, so a call may be given the handle of a destroyed one.
  Value WindowValue(const Word& w) const {
    if (const std::optional<WindowId> id = FindWindow(w)) {
      return Value{Value::Kind::Window, 0, *id, {}};
    }
    if (!w.quoted && ParseNumber(w.text)) {
      return Value{Value::Kind::Number, Number(w, 0, kMax16, "a window handle"), 0, {}};
    }
    NoSuchWindow(w);
  }

  Value ParseValue(const Word& w, Param param) const {
    switch (param) {
      case Param::Window:
        return WindowValue(w);
      case Param::Message:
      case Param::Word:
      case Param::Flag:
        return Value{Value::Kind::Number, Number(w, kMin16, kMax16, "a 16-bit value"), 0, {}};
      case Param::HookCode:
        return Value{Value::Kind::Number, Number(w, kMin16, 0x7FFF, "a hook code"), 0, {}};
      case Param::Key:
        // A number is the raw wParam; a letter or a VK_ name is its key code.
        if (!w.quoted && !ParseNumber(w.text)) {
          if (const std::optional<zev::WORD> vk = ParseVirtualKey(w.text)) {
            return Value{Value::Kind::Number, *vk, 0, {}};
          }
        }
        return Value{Value::Kind::Number, Number(w, kMin16, kMax16, "a virtual key"), 0, {}};
      case Param::Long:
        return Value{Value::Kind::Number, Number(w, kMin32, kMax32, "a 32-bit value"), 0, {}};
      case Param::MouseHook:
        if (!w.quoted && w.text.starts_with("mousehook(") && w.text.ends_with(")")) {
          Word inner = w;
          // The prefix "mousehook(" has 10 characters and the closing bracket is one more, so
          // "mousehook(A.main)" with 17 characters leaves 6, "A.main". Moving the column by 10
          // makes errors point at the inner name.
          inner.text = w.text.substr(10, w.text.size() - 11);
          inner.column += 10;
          return Value{Value::Kind::MouseHook, 0, WindowRef(inner, Use::Value), {}};
        }
        return Value{Value::Kind::Number,
                     Number(w, kMin32, kMax32, "a pointer (or mousehook(WINDOW))"),
                     0,
                     {}};
      case Param::Text:
        // Tested first, so a quoted "null" is a text of four letters and only the bare word means
        // null.
        if (w.quoted) {
          return Value{Value::Kind::Text, 0, 0, w.text};
        }
        if (w.text == "null") {
          return Value{};
        }
        return Value{Value::Kind::Number,
                     Number(w, kMin32, kMax32, "a text (\"...\", null or a far pointer)"),
                     0,
                     {}};
    }
    return Value{};
  }

  // ---- Calls -------------------------------------------------------------------

  void ParseCall(Statement& s) {
    const TaskId task = TaskRef(s.Next("the calling task"));
    const Word& name = s.Next("an export");
    const zev::ExportEntry* e = nullptr;
    if (!name.quoted && name.text.starts_with("@")) {
      // An export can be given by ordinal, as in "@5". The copy without the '@' is read as a
      // number but keeps the column for error messages.
      Word number = name;
      number.text = name.text.substr(1);
      e = zev::FindExport(static_cast<zev::WORD>(Number(number, 1, 0xFFFF, "an ordinal")));
    } else if (!name.quoted) {
      e = zev::FindExport(name.text);
    }
    // Reached by an unknown name, an unknown ordinal and a quoted word alike.
    if (e == nullptr) {
      std::vector<std::string_view> names;
      names.reserve(zev::kExports.size());
      for (const zev::ExportEntry& x : zev::kExports) {
        names.push_back(x.name);
      }
      throw Failure{"the library exports no " + Quote(name.text) + Suggest(name.text, names),
                    name.column};
    }
    const Signature& sig = SignatureOf(e->ordinal);
    std::vector<Value> args;
    std::vector<const Word*> words;
    while (const Word* w = s.Peek()) {
      // All words are collected before any is parsed, so a wrong count is reported as such and not
      // as a bad value somewhere in the list.
      words.push_back(w);
      s.Next("");
    }
    if (words.size() != sig.count) {
      std::string list;
      for (std::size_t i = 0; i < sig.count; ++i) {
        list += (i == 0 ? ": " : ", ") + std::string(sig.names[i]);
      }
      // Too many arguments are reported at the first extra one, too few at the export's name.
      const int column = words.size() > sig.count ? words[sig.count]->column : name.column;
      throw Failure{std::string(e->name) + " takes " + std::to_string(sig.count) + " argument" +
                        (sig.count == 1 ? "" : "s") + list + "; this line gives " +
                        std::to_string(words.size()),
                    column};
    }
    for (std::size_t i = 0; i < sig.count; ++i) {
      // The signature decides how each word is read, so the same "7" may be a handle, a key or a
      // long depending on its place.
      args.push_back(ParseValue(*words[i], sig.params[i]));
    }
    Add(Call{task, e->ordinal, std::move(args)});
  }

  void ParseLesson(Statement& s) {
    const TaskId task = TaskRef(s.Next("the asking task"));
    const Word& text = s.Next("a lesson text in double quotes");
    // Stricter than the same argument in a call, where ParseValue would also take a number as a
    // far pointer.
    if (!text.quoted && text.text != "null") {
      throw Failure{"a lesson text is written in double quotes (or null)", text.column};
    }
    // A lesson is a shorthand for calling ordinal 5 with one text. Being a Call, it can be
    // followed by "expect result". The arguments are not checked against the signature here.
    Add(Call{task, 5, {ParseValue(text, Param::Text)}});
  }

  // ---- Input -------------------------------------------------------------------

  void ParseMouse(Statement& s) {
    const std::string_view v = s.verb();
    Mouse m{};
    // Dispatch sends only these six verbs, so the last case is "mouse".
    m.action = v == "click"      ? Mouse::Action::Click
               : v == "dblclick" ? Mouse::Action::DoubleClick
               : v == "press"    ? Mouse::Action::Press
               : v == "release"  ? Mouse::Action::Release
               : v == "move"     ? Mouse::Action::Move
                                 : Mouse::Action::Message;
    m.window = WindowRef(s.Next("a window"), Use::Live);
    if (m.action == Mouse::Action::Message) {
      m.message = static_cast<zev::UINT>(Number(s.Next("a mouse message"), 0, kMax16, "a message"));
    }
    // A move has no button and a raw message brings its own meaning, so button= is not asked for
    // and Finish rejects it there.
    if (m.action != Mouse::Action::Move && m.action != Mouse::Action::Message) {
      if (const Word* b = s.Option("button")) {
        if (b->text == "left") {
          m.button = Button::Left;
        } else if (b->text == "right") {
          m.button = Button::Right;
        } else if (b->text == "middle") {
          m.button = Button::Middle;
        } else {
          throw Failure{"button= is left, right or middle", b->column};
        }
      }
    }
    // In the same way, area= is not taken for a raw message, whose number already settles it.
    if (m.action != Mouse::Action::Message) {
      if (const Word* a = s.Option("area")) {
        if (a->text == "client") {
          m.area = Area::Client;
        } else if (a->text == "nc") {
          m.area = Area::NonClient;
        } else {
          throw Failure{"area= is client or nc (the non-client area)", a->column};
        }
      }
    }
    Add(m);
  }

  void ParseKey(Statement& s) {
    const std::string_view v = s.verb();
    Key k{};
    k.action = v == "key"       ? Key::Action::Stroke
               : v == "keydown" ? Key::Action::Down
                                : Key::Action::Up;
    const Word& key = s.Next("a key");
    // Goes straight to the key names, so a single digit is the key with that digit on it.
    const std::optional<zev::WORD> vk = key.quoted ? std::nullopt : ParseVirtualKey(key.text);
    if (!vk) {
      throw Failure{Quote(key.text) + " is not a key (a letter or digit, a VK_ name or a code)",
                    key.column};
    }
    k.vk = *vk;
    // Only a full stroke can repeat; on keydown or keyup the option stays unused and fails in
    // Finish.
    if (k.action == Key::Action::Stroke) {
      if (const Word* r = s.Option("repeat")) {
        k.repeat = static_cast<unsigned>(Number(*r, 0, 100, "a repeat count"));
      }
    }
    // Without to= no task is recorded, and the choice of receiver is left to the run.
    if (const Word* to = s.Option("to")) {
      k.to = TaskRef(*to);
    }
    Add(k);
  }

  // ---- Faults and queues ---------------------------------------------------------

  void ParseFault(Statement& s) {
    const Word& name = s.Next(s.verb() == "fail" ? "a Windows service" : "a service, or all");
    Fault f{};
    // Leaves the service unset, which is how "all" is told from a single service.
    if (s.verb() == "clear" && name.text == "all" && !name.quoted) {
      f.rule = Fault::Rule::Clear;
      Add(f);
      return;
    }
    const auto found =
        std::find_if(sim::kServiceNames.begin(), sim::kServiceNames.end(),
                     [&](std::string_view n) { return Distance(n, name.text) == 0; });
    if (name.quoted || found == sim::kServiceNames.end()) {
      throw Failure{
          "no Windows service named " + Quote(name.text) + Suggest(name.text, sim::kServiceNames),
          name.column};
    }
    // The index is cast to the enum, so kServiceNames must list the services in the order of
    // sim::Service.
    f.service = static_cast<sim::Service>(found - sim::kServiceNames.begin());
    // Clearing returns before the test below, so it works for any known service, including those
    // that cannot be made to fail.
    if (s.verb() == "clear") {
      f.rule = Fault::Rule::Clear;
      Add(f);
      return;
    }
    if (!sim::CanFail(*f.service)) {
      throw Failure{std::string(*found) + " cannot be made to fail", name.column};
    }
    // The default when the line says nothing about when to fail.
    f.rule = Fault::Rule::Next;
    if (const Word* when = s.Peek(); when != nullptr) {
      s.Next("");
      if (when->text == "always") {
        f.rule = Fault::Rule::Always;
      } else if (when->text != "next") {
        throw Failure{"when to fail is next, always, nth=N or from=N", when->column};
      }
    }
    const Word* nth = s.Option("nth");
    const Word* from = s.Option("from");
    if (nth != nullptr || from != nullptr) {
      const Word& n = nth != nullptr ? *nth : *from;
      // nth= and from= exclude each other, and neither goes with "always".
      if ((nth != nullptr && from != nullptr) || s.Peek() != nullptr ||
          f.rule != Fault::Rule::Next) {
        throw Failure{"give one of next, always, nth=N and from=N", n.keyColumn};
      }
      f.rule = nth != nullptr ? Fault::Rule::Nth : Fault::Rule::From;
      f.n = static_cast<std::uint64_t>(Number(n, 1, 1000000, "a call number"));
    }
    Add(f);
  }

  // ---- Expectations --------------------------------------------------------------

  Compare ParseCompare(Statement& s) {
    // Only looks ahead: a word that is no comparison stays in place for the caller to read as the
    // value. In "expect result 5" nothing is taken and Eq is returned.
    const Word* w = s.Peek();
    if (w != nullptr && !w->quoted) {
      const std::string_view t = w->text;
      const Compare c = t == "not"     ? Compare::Ne
                        : t == "above" ? Compare::Gt
                        : t == "below" ? Compare::Lt
                                       : Compare::Eq;
      if (t == "not" || t == "above" || t == "below") {
        s.Next("");
        return c;
      }
    }
    return Compare::Eq;
  }

  void ParseExpect(Statement& s) {
    if (lastAction_ == 0) {
      throw Failure{"nothing has happened yet: an expectation follows the line it checks", 1};
    }
    Expect e{};
    const Word* first = s.Peek();
    bool none = false;
    // "no" is taken before the kind is known; the kinds it does not fit reject it further down.
    if (first != nullptr && first->text == "no" && !first->quoted) {
      none = true;
      s.Next("");
    }
    const Word& what = s.Next(
        "what to expect (result, state, posted, received, swallowed, "
        "passed, started or lesson)");
    const std::string& w = what.text;
    if (w == "result" || w == "state") {
      if (none) {
        throw Failure{"'no' goes with posted, received, swallowed, passed, started and lesson",
                      what.column};
      }
      if (w == "result") {
        // Other actions have no return value to compare. Notes and faults in between do not
        // matter, since Add ignores them.
        if (!lastWasCall_) {
          throw Failure{"'expect result' checks a call or a lesson, and line " +
                            std::to_string(lastAction_) + " is neither",
                        what.column};
        }
        e.what = Expect::What::Result;
        e.compare = ParseCompare(s);
        e.value = ParseValue(s.Next("the expected result"), Param::Long);
      } else {
        e.what = Expect::What::State;
        const Word& field = s.Next("a field of TutorState");
        const auto f = std::find(kStateFields.begin(), kStateFields.end(), field.text);
        if (f == kStateFields.end() || field.quoted) {
          throw Failure{
              "TutorState has no field " + Quote(field.text) + Suggest(field.text, kStateFields),
              field.column};
        }
        // The cast depends on kStateFields having the order of the enum.
        e.field = static_cast<StateField>(f - kStateFields.begin());
        e.compare = ParseCompare(s);
        const Word& value = s.Next("the expected value");
        e.value =
            e.field == StateField::hwndTutor ? WindowValue(value) : ParseValue(value, Param::Long);
      }
      Add(e);
      return;
    }
    // Serves only the suggestions. It includes result and state, which are handled above but may
    // be what a misspelled word meant.
    static constexpr std::array<std::string_view, 8> kExpectable = {
        "result", "state", "posted", "received", "swallowed", "passed", "started", "lesson"};
    static constexpr std::array<std::string_view, 6> kKinds = {"posted", "received", "swallowed",
                                                               "passed", "started",  "lesson"};
    const auto kind = std::find(kKinds.begin(), kKinds.end(), w);
    if (kind == kKinds.end() || what.quoted) {
      throw Failure{"cannot expect " + Quote(w) +
                        ": expect result, state, posted, received, "
                        "swallowed, passed, started or lesson" +
                        Suggest(w, kExpectable),
                    what.column};
    }
    e.what =
        static_cast<Expect::What>(static_cast<int>(Expect::What::Posted) + (kind - kKinds.begin()));
    if (e.what == Expect::What::Lesson && !tutorDeclared_) {
      throw Failure{"'expect lesson' needs the tutor program: program DURIZUZ.EXE as NAME",
                    what.column};
    }
    if (e.what == Expect::What::Started || e.what == Expect::What::Lesson) {
      // The text may be left out, in which case e.text is not assigned.
      if (const Word* text = s.Peek()) {
        if (!text->quoted) {
          throw Failure{
              std::string(e.what == Expect::What::Started ? "a command line" : "a lesson text") +
                  " is written in double quotes",
              text->column};
        }
        e.text = s.Next("").text;
      }
    } else {
      const bool full = e.what == Expect::What::Posted || e.what == Expect::What::Received;
      const std::array<Param, 4> params = {Param::Window, Param::Message, Param::Word, Param::Long};
      // Posted and received messages can be matched on all four values, the other two kinds on
      // window and message only. The filter gets only as many values as the line gives, and
      // further words are left for Finish to refuse.
      for (std::size_t i = 0; i < (full ? 4U : 2U) && s.More(); ++i) {
        const Word& v = s.Next("");
        // A bare * holds the place of a value that does not matter, as in "* WM_CHAR".
        e.filter.push_back(v.text == "*" && !v.quoted ? Value{Value::Kind::Any, 0, 0, {}}
                                                      : ParseValue(v, params[i]));
      }
    }
    if (const Word* times = s.Option("times")) {
      if (none) {
        throw Failure{"'no' and times= do not go together", times->keyColumn};
      }
      e.times = static_cast<unsigned>(Number(*times, 0, 1000, "a count"));
    }
    if (none) {
      // "no" is stored as a count of zero, the same as times=0.
      e.times = 0;
    }
    Add(e);
  }

  Script script_;
  std::vector<std::string> errors_;
  // Maps a name to its index in script_.tasks; the next one does the same for windows.
  std::map<std::string, TaskId> tasks_;
  std::map<std::string, WindowId> windows_;
  std::map<std::string, int> programs_;  // upper-case file name -> line
  std::vector<int> taskEnded_;           // the line that ended it; 0 while alive
  std::vector<int> windowGone_;          // the line that destroyed it; 0 while alive
  int line_ = 0;
  std::string source_;
  // The line of the latest action, or 0 before the first one.
  int lastAction_ = 0;
  bool tutorDeclared_ = false;
  bool lastWasCall_ = false;
};

}  // namespace

bool IsAction(const Action& action) {
  if (const auto* q = std::get_if<Queue>(&action)) {
    // Pumping a queue counts as an action, holding one does not, so an expectation after a hold
    // still checks the action before it.
    return q->action == Queue::Action::Pump;
  }
  // Written as a list of exceptions: a new kind of step, like the declarations, counts as an
  // action unless it is added here.
  return !std::holds_alternative<Fault>(action) && !std::holds_alternative<Say>(action) &&
         !std::holds_alternative<Expect>(action);
}

std::string_view StateFieldName(StateField field) {
  // The reverse of the cast in ParseExpect; the field must be one of the eight listed.
  return kStateFields[static_cast<std::size_t>(field)];
}

ParseResult ParseScript(std::string_view text, std::string file) {
  // Each call uses a fresh Parser, so no names or errors carry over from one script to the next.
  return Parser(std::move(file)).Run(text);
}

}  // namespace runner
