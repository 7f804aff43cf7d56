// Declarations of tasks, windows and programs, and the names that refer to
// them: what a name may be, which task or window it names, and when it is gone.
#include <algorithm>
#include <array>

#include "runner/script/names.h"
#include "runner/script/parser_internal.h"
#include "runner/script/suggest.h"

namespace runner::parsing {
namespace {

// Words that read as something else where a task or window is expected.
constexpr std::array<std::string_view, 4> kReserved = {"none", "null", "all", "no"};

// Spelled out as ASCII ranges, so the answer does not depend on the locale. The dot is left out
// because CheckNewName accepts it only in certain places.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Tasks and windows share one set of names, so a new name is checked against both tables whichever
// it is for. Nothing is registered here: NewTaskName and NewWindowName do that once this returns
// without throwing.
void Parser::CheckNewName(const Word& w, bool dotted) {
  CheckNoDeclaration(w);
  if (w.quoted) {
    throw Failure{"a name is written without quotes", w.column};
  }
  const std::string& name = w.text;
  // The test for an empty name must come first, since back() needs a character. With `dotted`,
  // each dot must stand between two parts: "app.main" passes, while "app..main" stops at its
  // second dot, and ".main" and "app." fail as well.
  bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9') && name.back() != '.';
  for (std::size_t i = 0; valid && i < name.size(); ++i) {
    valid = IsNameChar(name[i]) || (dotted && name[i] == '.' && i > 0 && name[i - 1] != '.');
  }
  if (!valid) {
    throw Failure{Quote(name) + " is not a name: use letters, digits and '_'" +
                      (dotted ? std::string(", parts joined by '.'") : std::string()),
                  w.column};
  }
  // A name that ParseNumber understands, such as WM_USER, would be ambiguous wherever a number may
  // also stand, so it is refused along with the reserved words.
  if (ParseNumber(name) || std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end()) {
    throw Failure{Quote(name) + " is a reserved word and cannot name a task or a window", w.column};
  }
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

// A TaskId is an index into script_.tasks, taskEnded_ and liveWindowsOf_ alike, so all three must
// grow together. The 0 in taskEnded_ means that the task has not ended.
TaskId Parser::NewTaskName(const Word& w, bool program) {
  CheckNewName(w, false);
  script_.tasks.push_back(TaskName{w.text, line_, program});
  taskEnded_.push_back(0);
  liveWindowsOf_.emplace_back();
  tasks_[w.text] = script_.tasks.size() - 1;
  return script_.tasks.size() - 1;
}

// Like tasks, windows have parallel vectors under one index: script_.windows, windowGone_ and
// liveChildren_. The window is also listed under its task, which is how ParseEnd finds what goes
// with the task. The parent is left to the caller.
WindowId Parser::NewWindowName(const Word& w, TaskId task) {
  CheckNewName(w, true);
  WindowName win;
  win.name = w.text;
  win.line = line_;
  win.task = task;
  script_.windows.push_back(std::move(win));
  windowGone_.push_back(0);
  liveChildren_.emplace_back();
  const WindowId id = script_.windows.size() - 1;
  liveWindowsOf_[task].push_back(id);
  windows_[w.text] = id;
  return id;
}

void Parser::DeclareTask(Statement& s) {
  const TaskId t = NewTaskName(s.Next("a name"), false);
  if (const Word* q = s.Option("queue")) {
    script_.tasks[t].queue = static_cast<std::size_t>(Number(*q, 1, 120, "a queue size"));
  }
  if (const Word* p = s.Option("peeks")) {
    script_.tasks[t].peeksFirst = YesNo(*p);
  }
  if (const Word* b = s.Option("bits")) {
    if (b->text != "32" && b->text != "64") {
      throw Failure{"option 'bits=' is 32 or 64", b->column};
    }
    script_.tasks[t].bits = b->text == "32" ? 32 : 64;
  }
  Add(NewTask{t});
}

void Parser::DeclareWindow(Statement& s) {
  const Word& nameWord = s.Next("a name");
  CheckNoDeclaration(nameWord);
  std::optional<TaskId> task;
  if (const Word* t = s.Option("task")) {
    task = TaskRef(*t);
  } else {
    // Without task=, the part before the first dot names the task: "app.main" belongs to "app". A
    // name with no dot yields itself as the prefix, so the second test is needed to refuse a
    // window called just like a task.
    const std::string_view prefix =
        std::string_view(nameWord.text).substr(0, nameWord.text.find('.'));
    const auto found = tasks_.find(prefix);
    if (found == tasks_.end() || nameWord.text.find('.') == std::string::npos) {
      throw Failure{"window " + Quote(nameWord.text) +
                        " needs task=TASK, or a name that starts with its task and a dot",
                    nameWord.column};
    }
    task = found->second;
    // The option goes through TaskRef, which checks this itself; a task found by prefix has to be
    // checked here.
    CheckTaskLive(*task, nameWord.column);
  }
  const Word* parent = s.Option("parent");
  // Resolved before the new name is registered, so a window cannot name itself as its parent.
  // Parents are thus declared earlier than their children, and the tree that MarkGone walks has no
  // cycles.
  const std::optional<WindowId> parentId =
      parent != nullptr ? std::optional(WindowRef(*parent, Use::Live)) : std::nullopt;
  const WindowId w = NewWindowName(nameWord, *task);
  WindowName& win = script_.windows[w];
  win.parent = parentId;
  if (parentId) {
    // Links the child from its parent, so that destroying the parent later reaches it.
    liveChildren_[*parentId].push_back(w);
  }
  if (const Word* h = s.Option("handle")) {
    win.handle = static_cast<zev::HWND>(Number(*h, 1, 0xFFFF, "a window handle"));
  }
  if (const Word* r = s.Option("reply")) {
    win.reply = static_cast<std::uint32_t>(Number(*r, kMin32, kMax32, "a reply"));
  }
  Add(NewWindow{w});
}

// One line declares three things: the program, its task and the task's main window. For
// `DURIZUZ.EXE as tutor` these are the file, the task "tutor" and the window "tutor.main".
void Parser::DeclareProgram(Statement& s) {
  const Word& file = s.Next("a file name");
  CheckNoDeclaration(file);
  if (file.text.empty() || file.text.find_first_of(" \t") != std::string::npos) {
    throw Failure{"a program's file name is one word: DURIZUZ.EXE", file.column};
  }
  // The check and the programs_ key both use this form of the name, while the step and most
  // messages keep the name as the script wrote it.
  const std::string upper = ProgramFile(file.text);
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
  // The copy keeps the column of the task's name, so an error about the derived window name points
  // at the word it came from.
  Word main = name;
  main.text += ".main";
  const WindowId w = NewWindowName(main, t);
  // MarkGone looks at this flag and leaves such a window usable after it is destroyed.
  // tutorDeclared_, set below, is what `expect lesson` asks for.
  script_.windows[w].program = true;
  programs_[upper] = line_;
  NewProgram p{file.text, t, w};
  tutorDeclared_ = true;
  if (const Word* r = s.Option("reply")) {
    p.reply = static_cast<std::uint32_t>(Number(*r, kMin32, kMax32, "a reply"));
  }
  if (const Word* r = s.Option("register")) {
    p.registers = YesNo(*r);
  }
  Add(p);
}

// ---- Names ----------------------------------------------------------------------------

void Parser::CheckTaskLive(TaskId t, int column) const {
  if (taskEnded_[t] != 0) {
    throw Failure{
        "task " + Quote(script_.tasks[t].name) + " ended at line " + std::to_string(taskEnded_[t]),
        column};
  }
}

// The named task must be declared and not ended. When the word names a window instead, the error
// says so; otherwise it suggests a similar task name.
TaskId Parser::TaskRef(const Word& w) {
  const auto found = tasks_.find(w.text);
  if (w.quoted || found == tasks_.end()) {
    std::vector<std::string_view> names;
    for (const TaskName& t : script_.tasks) {
      names.push_back(t.name);
    }
    const std::string hint =
        windows_.count(w.text) != 0 ? std::string(" (that is a window)") : Suggest(w.text, names);
    throw Failure{"no task named " + Quote(w.text) + " before this line" + hint, w.column};
  }
  CheckTaskLive(found->second, w.column);
  return found->second;
}

// Says nothing about whether the window still exists: a gone window is found too, and WindowRef
// makes that check when asked to.
std::optional<WindowId> Parser::FindWindow(const Word& w) const {
  const auto found = windows_.find(w.text);
  if (w.quoted || found == windows_.end()) {
    return std::nullopt;
  }
  return found->second;
}

// Throws on every path, which WindowRef relies on when it uses the id right after this call.
void Parser::NoSuchWindow(const Word& w) const {
  std::vector<std::string_view> names;
  names.reserve(script_.windows.size());
  for (const WindowName& win : script_.windows) {
    names.push_back(win.name);
  }
  const std::string hint =
      tasks_.count(w.text) != 0 ? std::string(" (that is a task)") : Suggest(w.text, names);
  throw Failure{"no window named " + Quote(w.text) + " before this line" + hint, w.column};
}

WindowId Parser::WindowRef(const Word& w, Use use) const {
  const std::optional<WindowId> id = FindWindow(w);
  if (!id) {
    NoSuchWindow(w);
  }
  // With a Use other than Live, a window that is gone is still accepted, as long as it was
  // declared.
  if (use == Use::Live && windowGone_[*id] != 0) {
    throw Failure{
        "window " + Quote(w.text) + " is gone since line " + std::to_string(windowGone_[*id]),
        w.column};
  }
  return *id;
}

void Parser::MarkGone(WindowId w) {
  // The window and every declared window below it that is not gone yet. A
  // program's window is told apart only at run time, since its task may
  // start again; the windows declared below it go with it.
  std::vector<WindowId> todo = {w};
  while (!todo.empty()) {
    const WindowId x = todo.back();
    todo.pop_back();
    if (windowGone_[x] != 0) {
      continue;  // and so is everything below it
    }
    if (!script_.windows[x].program) {
      windowGone_[x] = line_;
    }
    todo.insert(todo.end(), liveChildren_[x].begin(), liveChildren_[x].end());
    // A program's window is not marked, so it can be walked again; emptying its list keeps
    // children that are already gone from being visited with it.
    liveChildren_[x].clear();
  }
}

void Parser::ParseDestroy(Statement& s) {
  const Word& w = s.Next("a window");
  const WindowId id = WindowRef(w, Use::Live);
  // The body of a repeat block is parsed once but runs several times, so a window that would exist
  // only for the first round is refused here. A program's window is exempt, since it may come
  // back.
  if (Innermost(Block::Kind::Repeat) != nullptr && !script_.windows[id].program) {
    throw Failure{
        "destroying " + Quote(w.text) + " in a repeat block would destroy it again the next time",
        w.column};
  }
  Add(Destroy{id});
  MarkGone(id);
}

void Parser::ParseEnd(Statement& s) {
  const Word& w = s.Next("a task");
  const TaskId t = TaskRef(w);
  const bool program = script_.tasks[t].program;
  if (Innermost(Block::Kind::Repeat) != nullptr && !program) {
    throw Failure{"ending " + Quote(w.text) + " in a repeat block would end it again the next time",
                  w.column};
  }
  // While a request is being handled, the task that handles it may end itself but no other.
  if (const std::optional<TaskId> running = RequestTask(); running && *running != t) {
    throw Failure{"inside 'on request " + script_.tasks[*running].name +
                      "' only that task runs, and 'end' can end only itself",
                  w.column};
  }
  Add(End{t});
  // Tells the innermost enclosing `on request` block on which line its task ended. This comes
  // before the return below, so it holds for a program's task too.
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
    if (b->kind == Block::Kind::OnRequest) {
      b->endedTaskAt = line_;
      break;
    }
  }
  // A program's task may start again, so it is not recorded as ended and later lines can still
  // refer to it.
  if (program) {
    return;
  }
  taskEnded_[t] = line_;
  // MarkGone follows parents and not tasks, so a window of another task goes too when it is
  // declared below one of these. Windows destroyed before are still in the list, and MarkGone
  // passes over them.
  for (const WindowId win : liveWindowsOf_[t]) {
    MarkGone(win);
  }
  liveWindowsOf_[t].clear();
}

}  // namespace runner::parsing
