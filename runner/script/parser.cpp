/*
 * Turns the text of a script into a list of steps, or into error messages with line and column.
 * Run cuts the text into lines; Line finds the verb and passes a Statement through Dispatch to the
 * method for it, which takes words in order and records steps with Add, after which Finish refuses
 * leftovers. A Failure ends only its own line, so one pass can report several errors. Open blocks
 * sit on a stack shared by Add, OpenBlock and CloseBlock, together with a weight that limits how
 * many steps nested repeats can run. The functions at the end classify finished steps, and
 * ParseScript is the way in.
 */
#include "runner/script/parser.h"

#include <algorithm>
#include <utility>

#include "runner/script/names.h"
#include "runner/script/parser_internal.h"
#include "runner/script/suggest.h"

namespace runner {
namespace parsing {
namespace {

// At this many errors Run stops reading lines and also skips the checks at the end of the script.
constexpr std::size_t kMaxErrors = 20;
// Repeat blocks multiply: a script may run at most this many steps in all.
constexpr std::uint64_t kMaxRunSteps = 10'000'000;
constexpr std::int64_t kMaxRepeat = 1'000'000;
constexpr std::size_t kMaxBlockDepth = 64;

// Without the blanks around it.
std::string Trimmed(std::string_view text) {
  // Blanks alone give an empty string. Past that test at least one other character exists, so the
  // search for the last one cannot fail.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
}

// The options a usage text names, with their '=': "button=", "area=".
std::vector<std::string_view> OptionsOf(std::string_view usage) {
  // Walks back from each '=' over lower-case letters, so "[button=left]" yields "button=". An '='
  // with no such letter before it is passed over. The results are views into usage and must not
  // outlive it.
  std::vector<std::string_view> keys;
  for (std::size_t eq = usage.find('='); eq != std::string_view::npos;
       eq = usage.find('=', eq + 1)) {
    std::size_t from = eq;
    while (from > 0 && usage[from - 1] >= 'a' && usage[from - 1] <= 'z') {
      --from;
    }
    if (from < eq) {
      keys.push_back(usage.substr(from, eq + 1 - from));
    }
  }
  return keys;
}

}  // namespace

// ---- Statement --------------------------------------------------------------------

Statement::Statement(std::string_view name, std::string_view usage, std::vector<Word> words,
                     int endColumn)
    : name_(name), usage_(usage), endColumn_(endColumn) {
  // A word without a key is positional and keeps its order; the others are options and may stand
  // anywhere on the line.
  for (Word& w : words) {
    if (w.key.empty()) {
      positional_.push_back(std::move(w));
      continue;
    }
    // Compared before the word is stored, so the error points at the second use of the option.
    for (const Word& o : options_) {
      if (o.key == w.key) {
        throw Failure{"option " + Quote(w.key + "=") + " is given twice", w.keyColumn};
      }
    }
    options_.push_back(std::move(w));
  }
}

// Takes the next positional word. The reference stays good as long as the Statement, whose list
// does not change after construction. When words run out, the error is placed at the end of the
// line, where the missing one would go.
const Word& Statement::Next(std::string_view what) {
  if (!More()) {
    throw Failure{Quote(name_) + " needs " + std::string(what) + " (" + std::string(usage_) + ")",
                  endColumn_};
  }
  return positional_[next_++];
}

// Asking for an option is also what permits it: Finish refuses those never asked for. A parse
// method must therefore ask for each option it accepts, and only where it applies. Null means it
// was not given.
const Word* Statement::Option(std::string_view key) {
  for (Word& o : options_) {
    if (o.key == key) {
      used_.push_back(key);
      return &o;
    }
  }
  return nullptr;
}

// Has to run after the parse method, once it has taken what it wants. The step may already be
// recorded by then, which does no harm, as Run hands out no script once there is an error.
void Statement::Finish() const {
  if (More()) {
    const Word& extra = positional_[next_];
    throw Failure{"unexpected " + (extra.quoted ? std::string("text") : Quote(extra.text)) +
                      " after the " + std::string(name_) + " statement (" + std::string(usage_) +
                      ")",
                  extra.column};
  }
  // The options offered as a suggestion are read out of the usage text, so that text must name
  // them in the form "key=".
  for (const Word& o : options_) {
    if (std::find(used_.begin(), used_.end(), o.key) == used_.end()) {
      throw Failure{Quote(name_) + " takes no option " + Quote(o.key + "=") +
                        Suggest(o.key + "=", OptionsOf(usage_)) + " (" + std::string(usage_) + ")",
                    o.keyColumn};
    }
  }
}

// ---- Lines ----------------------------------------------------------------------------

ParseResult Parser::Run(std::string_view text) {
  int line = 0;
  // A line end at the very end of the text leaves nothing behind it, so it does not count as one
  // more line.
  while (!text.empty() && errors_.size() < kMaxErrors) {
    ++line;
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (raw.ends_with('\r')) {
      raw.remove_suffix(1);  // a script with Windows line ends reads like one without
    }
    try {
      Line(line, raw);
    } catch (const Failure& f) {
      errors_.push_back(script_.file + ":" + std::to_string(line) + ":" + std::to_string(f.column) +
                        ": error: " + f.message);
    }
  }
  // When the limit has stopped the reading, a block may seem open only because its end was not
  // reached, so the final checks are left out.
  if (errors_.size() < kMaxErrors) {
    line_ = line + 1;
    EndOfScript();
  }
  ParseResult result;
  // The script is handed over only when there are no errors, since a failed line may have left
  // steps out or a block without its length. Script and errors are moved away, so a Parser is good
  // for one Run.
  if (errors_.empty()) {
    result.script = std::move(script_);
  }
  result.errors = std::move(errors_);
  return result;
}

void Parser::Line(int line, std::string_view raw) {
  line_ = line;
  source_ = Trimmed(raw);
  // Columns count from 1, so this is the place just after the last character. Errors about
  // something missing point here.
  const int endColumn = static_cast<int>(raw.size()) + 1;
  // Inside a calls block the first word is a Windows call and not a verb, so headings, notes and
  // the verb table do not apply there.
  const bool inCalls = !blocks_.empty() && blocks_.back().kind == Block::Kind::Calls;
  // Headings and notes take the rest of the line as it stands.
  const std::size_t start = raw.find_first_not_of(" \t");
  if (start != std::string_view::npos && !inCalls) {
    const std::string_view rest = raw.substr(start);
    for (const std::string_view verb : {std::string_view("heading"), std::string_view("note")}) {
      // The verb must be followed by a blank or the end of the line. "notes" is therefore no note
      // and goes on to the verb table. The text is taken before SplitLine runs, so quotes and '='
      // in it have no special meaning.
      if (rest.starts_with(verb) &&
          (rest.size() == verb.size() || rest[verb.size()] == ' ' || rest[verb.size()] == '\t')) {
        std::string said = Trimmed(rest.substr(verb.size()));
        if (said.empty()) {
          throw Failure{Quote(verb) + " needs a text (" + std::string(verb) + " TEXT)", endColumn};
        }
        Add(Say{verb == "heading", std::move(said)});
        return;
      }
    }
  }
  LexedLine lexed = SplitLine(raw);
  if (lexed.error) {
    throw Failure{lexed.error->message, lexed.error->column};
  }
  // Replaces the value set at the top, which serves headings and notes, with the part of the line
  // that SplitLine counts as code.
  source_ = Trimmed(raw.substr(0, lexed.codeEnd));
  if (lexed.words.empty()) {
    return;
  }
  // A copy, because the word list is erased from and moved away below while this word is still
  // needed.
  const Word first = lexed.words.front();
  if (!first.key.empty() || first.quoted) {
    throw Failure{inCalls
                      ? std::string("each line of 'expect calls' names a Windows call")
                      : std::string("a line starts with a statement, such as 'task' or 'click'"),
                  first.column};
  }
  if (inCalls) {
    CallsLine(std::move(lexed.words), endColumn);
    return;
  }
  const auto verb = std::find_if(kVerbs.begin(), kVerbs.end(),
                                 [&](const VerbInfo& v) { return v.word == first.text; });
  if (verb == kVerbs.end()) {
    std::vector<std::string_view> words;
    words.reserve(kVerbs.size());
    for (const VerbInfo& v : kVerbs) {
      words.push_back(v.word);
    }
    throw Failure{"unknown statement " + Quote(first.text) + Suggest(first.text, words),
                  first.column};
  }
  lexed.words.erase(lexed.words.begin());
  // This statement's name is two words. The second is checked and removed here, so that the
  // Statement begins with the task, as for a one-word verb.
  if (verb->verb == Verb::OnRequest) {
    if (lexed.words.empty() || lexed.words.front().text != "request" ||
        lexed.words.front().quoted) {
      throw Failure{"'on' starts a block: on request TASK", first.column};
    }
    lexed.words.erase(lexed.words.begin());
  }
  const std::string_view name = verb->verb == Verb::OnRequest ? "on request" : verb->word;
  // A block whose own line is wrong is still a block: its `end` closes it
  // rather than raising an error of its own.
  std::optional<Block::Kind> opens;
  if (verb->verb == Verb::Repeat || verb->verb == Verb::OnRequest) {
    // A failed "on request" is also kept as a Repeat block. RequestTask then does not take it for
    // a running request, which would have no known task.
    opens = Block::Kind::Repeat;
  } else if (verb->verb == Verb::Expect) {
    // Skips a leading bare "no", so "expect no calls" is recognised as opening a block just like
    // "expect calls".
    const auto what = std::find_if(lexed.words.begin(), lexed.words.end(),
                                   [](const Word& w) { return w.text != "no" || w.quoted; });
    if (what != lexed.words.end() && what->text == "calls" && !what->quoted) {
      opens = Block::Kind::Calls;
    }
  }
  try {
    Statement s(name, verb->usage, std::move(lexed.words), endColumn);
    Dispatch(verb->verb, s);
    s.Finish();
  } catch (const Failure&) {
    // If the parse method opened the block and only Finish failed, the top block already bears
    // this line's number and a second one would need an extra end. The block pushed here has no
    // step of its own, so CloseBlock fills in no length for it.
    if (opens && (blocks_.empty() || blocks_.back().line != line_)) {
      blocks_.push_back(Block{*opens, line_, kNoStep, weight_, std::nullopt});
    }
    throw;
  }
}

void Parser::Dispatch(Verb verb, Statement& s) {
  switch (verb) {
    case Verb::Task:
      return DeclareTask(s);
    case Verb::Window:
      return DeclareWindow(s);
    case Verb::Program:
      return DeclareProgram(s);
    case Verb::Load:
    case Verb::Unload:
      return ParseLibrary(verb, s);
    case Verb::Call:
      return ParseCall(s);
    case Verb::Lesson:
      return ParseLesson(s);
    case Verb::Activate:
      return ParseActivate(s);
    case Verb::Click:
    case Verb::DoubleClick:
    case Verb::Press:
    case Verb::Release:
    case Verb::Move:
    case Verb::Mouse:
      return ParseMouse(verb, s);
    case Verb::Key:
    case Verb::KeyDown:
    case Verb::KeyUp:
      return ParseKey(verb, s);
    case Verb::Destroy:
      return ParseDestroy(s);
    case Verb::End:
      // A bare end closes the innermost block, while an end followed by a word goes to ParseEnd.
      if (!s.More()) {
        return CloseBlock(1);
      }
      return ParseEnd(s);
    case Verb::Fail:
    case Verb::Clear:
      return ParseFault(verb, s);
    case Verb::Hold:
    case Verb::Pump:
      return ParseQueue(verb, s);
    case Verb::Heading:
    case Verb::Note:
      break;  // taken whole in Line
    case Verb::Repeat:
      return ParseRepeat(s);
    case Verb::OnRequest:
      return ParseOnRequest(s);
    case Verb::Expect:
      return ParseExpect(s);
  }
}

void Parser::Add(Action action) {
  // Looks through all open blocks, not just the innermost, so a repeat inside the request block is
  // covered too. The closing end does not come through Add and still works. A value of 0 means the
  // task has not ended.
  for (const Block& b : blocks_) {
    if (b.kind == Block::Kind::OnRequest && b.endedTaskAt != 0) {
      throw Failure{"nothing runs in " + script_.tasks[*b.task].name + " after its 'end' at line " +
                        std::to_string(b.endedTaskAt) + ": close the block with 'end'",
                    1};
    }
  }
  // The weight is how often a step here would run, so the total counts runs and not lines. With a
  // repeat of 1000 inside another, the repeat steps add 1 and 1000 and each inner step 1,000,000.
  // Nine inner steps make 9,001,001 and pass; the tenth goes over the limit.
  runSteps_ += weight_;
  if (runSteps_ > kMaxRunSteps) {
    runSteps_ = 0;  // said once
    throw Failure{"the script would run more than " + std::to_string(kMaxRunSteps) +
                      " steps (repeat blocks multiply)",
                  1};
  }
  if (IsAction(action)) {
    const Call* call = std::get_if<Call>(&action);
    // Only actions replace this record. Notes, faults, expectations and holds leave it alone, so
    // an expectation written after them still refers to the action before.
    last_ = LastAction{line_, call != nullptr};
    if (call != nullptr) {
      // Relies on the ordinal belonging to an export. ParseCall takes it from an entry it has
      // found, and ParseLesson uses a fixed one.
      const zev::ExportEntry* e = zev::FindExport(call->ordinal);
      last_.resultBytes = e->resultBytes;
      last_.exportName = std::string(e->name);
      last_.hadText = std::any_of(call->args.begin(), call->args.end(),
                                  [](const Value& v) { return v.kind == Value::Kind::Text; });
    }
    // The step an `on request` block waits for: the next action at its depth,
    // or inside repeat blocks opened since.
    if (armedAt_ != 0 && blocks_.size() >= armedDepth_ &&
        std::all_of(blocks_.begin() + static_cast<std::ptrdiff_t>(armedDepth_), blocks_.end(),
                    [](const Block& b) { return b.kind == Block::Kind::Repeat; })) {
      // Disarming tells CloseBlock and EndOfScript that the request has its line. With an armed
      // depth of 1 and three open blocks, the second and third must both be repeats; an action
      // inside a further "on request" block does not count.
      armedAt_ = 0;
    }
  }
  script_.steps.push_back(Step{line_, source_, std::move(action)});
}

// ---- Blocks -------------------------------------------------------------------------

void Parser::OpenBlock(Block::Kind kind, std::optional<TaskId> task, std::uint64_t weight) {
  // Must be called right after the block's own step is added, because the last step in the list is
  // taken as its owner. The current weight and last action are saved in the block so that closing
  // it can bring them back.
  if (blocks_.size() == kMaxBlockDepth) {
    throw Failure{"blocks nest at most " + std::to_string(kMaxBlockDepth) + " deep", 1};
  }
  blocks_.push_back(Block{kind, line_, script_.steps.size() - 1, weight_, task, last_});
  // Saturated just past the limit, which the first step of the body then meets.
  weight = std::max<std::uint64_t>(1, weight);
  // Dividing first avoids an overflow in the product. With a weight of 1000 and a repeat of 20000,
  // the quotient is 500, less than 1000, so the weight becomes 10,000,001 and the next step fails
  // in Add. Raising a count of 0 to 1 keeps the division valid.
  weight_ = weight_ > kMaxRunSteps / weight ? kMaxRunSteps + 1 : weight_ * weight;
}

void Parser::CloseBlock(int column) {
  if (blocks_.empty()) {
    throw Failure{"'end' needs a task (end TASK), or closes a block, and no block is open", column};
  }
  // Armed at this depth means a request block was closed inside this one and no action has
  // followed. Closing now would leave the request block with no step to run in.
  if (armedAt_ != 0 && armedDepth_ == blocks_.size()) {
    throw Failure{"the 'on request' block of line " + std::to_string(armedAt_) +
                      " needs a line after it, in the same block, that makes the request",
                  column};
  }
  const Block b = blocks_.back();
  blocks_.pop_back();
  weight_ = b.outerWeight;
  // Neither a calls block nor one kept after a failed line has a body length to fill in.
  if (b.kind == Block::Kind::Calls || b.step == kNoStep) {
    return;
  }
  // Counts the steps after the block's own, nested ones included: with the own step at index 4 and
  // 8 steps in all, 8 - 4 - 1 gives 3.
  const std::size_t body = script_.steps.size() - b.step - 1;
  Action& own = script_.steps[b.step].action;
  if (auto* r = std::get_if<Repeat>(&own)) {
    r->body = body;
    return;
  }
  std::get<OnRequest>(own).body = body;
  // The block runs during the next step: the lines after it check that step,
  // not what the block did.
  last_ = b.outerLast;
  armedAt_ = b.line;
  // Taken after the pop, so it is the depth of the enclosing block, 0 at the top level.
  armedDepth_ = blocks_.size();
}

// Adds its errors directly, since it runs outside the try block in Run that turns a Failure into a
// message. Only the innermost open block is reported.
void Parser::EndOfScript() {
  if (!blocks_.empty()) {
    const Block& b = blocks_.back();
    line_ = b.line;
    errors_.push_back(script_.file + ":" + std::to_string(b.line) + ":1: error: the " +
                      std::string(b.Name()) + " block has no 'end'");
    return;
  }
  // Left unsaid when there are other errors, because one of the failed lines may have been the one
  // that makes the request.
  if (armedAt_ != 0 && errors_.empty()) {
    errors_.push_back(script_.file + ":" + std::to_string(armedAt_) +
                      ":1: error: the 'on request' block needs a line after it that makes the "
                      "request");
  }
}

// The pointer leads into the block stack and is good only until a block is opened or closed.
const Parser::Block* Parser::Innermost(Block::Kind kind) const {
  for (auto b = blocks_.rbegin(); b != blocks_.rend(); ++b) {
    if (b->kind == kind) {
      return &*b;
    }
  }
  return nullptr;
}

std::optional<TaskId> Parser::RequestTask() const {
  const Block* b = Innermost(Block::Kind::OnRequest);
  return b == nullptr ? std::nullopt : b->task;
}

// Outside a request block any task passes. Inside, even through nested repeats, only the block's
// task may act, and the innermost such block decides. The doing argument is a phrase that the
// other task's name completes.
void Parser::CheckInRequest(TaskId task, const Word& w, std::string_view doing) const {
  const std::optional<TaskId> running = RequestTask();
  if (running && *running != task) {
    const std::string& tutor = script_.tasks[*running].name;
    throw Failure{"inside 'on request " + tutor + "' only " + tutor +
                      " runs: " + std::string(doing) + " " + script_.tasks[task].name +
                      ", which waits for the reply",
                  w.column};
  }
}

// Any open block is enough to refuse the line, whatever its kind.
void Parser::CheckNoDeclaration(const Word& w) const {
  if (!blocks_.empty()) {
    throw Failure{"a declaration cannot stand inside a block: it would run again or later",
                  w.column};
  }
}

void Parser::ParseRepeat(Statement& s) {
  const Word& n = s.Next("how many times");
  const auto count = static_cast<unsigned>(Number(n, 0, kMaxRepeat, "a repeat count"));
  // The step is added before the block opens, so it is counted at the outer weight and becomes the
  // block's own step. Its body length stays 0 until CloseBlock fills it in. A count of 0 is
  // allowed.
  Add(Repeat{count, 0});
  OpenBlock(Block::Kind::Repeat, std::nullopt, count);
}

void Parser::ParseOnRequest(Statement& s) {
  const Word& w = s.Next("the tutor program's task");
  const TaskId t = TaskRef(w);
  if (!script_.tasks[t].program) {
    throw Failure{"'on request' names the task of the tutor program (program DURIZUZ.EXE as " +
                      script_.tasks[t].name + ")",
                  w.column};
  }
  Add(OnRequest{t, 0});
  OpenBlock(Block::Kind::OnRequest, t, 1);
  // Must follow OpenBlock, which has just saved the previous action for CloseBlock to restore.
  last_ = LastAction{line_};  // the request: what the first lines in the block check
}

}  // namespace parsing

// Works by exclusion: a new kind of step counts as an action unless it is listed here. For a Queue
// the answer depends on its own action.
bool IsAction(const Action& action) {
  if (const auto* q = std::get_if<Queue>(&action)) {
    return q->action == Queue::Action::Pump;
  }
  return !std::holds_alternative<Fault>(action) && !std::holds_alternative<Say>(action) &&
         !std::holds_alternative<Expect>(action) && !std::holds_alternative<Repeat>(action) &&
         !std::holds_alternative<OnRequest>(action);
}

// Reads a raw mouse message as the move, press or release it stands for; other mouse steps come
// back unchanged. Messages outside the two ranges, and double-clicks, give nothing.
std::optional<Mouse> AsUserAction(const Mouse& m) {
  if (m.action != Mouse::Action::Message) {
    return m;
  }
  // From WM_MOUSEMOVE and WM_NCMOUSEMOVE on: move, then down, up and
  // double-click of the left, right and middle buttons.
  const bool nonClient = m.message >= zev::WM_NCMOUSEMOVE && m.message <= zev::WM_NCMBUTTONDBLCLK;
  const bool client = m.message >= zev::WM_MOUSEMOVE && m.message <= zev::WM_MBUTTONDBLCLK;
  if (!nonClient && !client) {
    return std::nullopt;
  }
  // The offset holds both button and kind. WM_RBUTTONDOWN is 0x0204, so the offset is 4: (4 - 1) %
  // 3 is 0, a press, and (4 - 1) / 3 is 1, the right button. The range ends at offset 9, so the
  // index stays at most 2.
  const unsigned at = m.message - (client ? zev::WM_MOUSEMOVE : zev::WM_NCMOUSEMOVE);
  Mouse out = m;
  out.area = client ? Area::Client : Area::NonClient;
  if (at == 0) {
    out.action = Mouse::Action::Move;
    return out;
  }
  constexpr std::array<Button, 3> kButtons = {Button::Left, Button::Right, Button::Middle};
  const unsigned kind = (at - 1) % 3;  // down, up, double-click
  if (kind == 2) {
    return std::nullopt;
  }
  out.button = kButtons[(at - 1) / 3];
  out.action = kind == 0 ? Mouse::Action::Press : Mouse::Action::Release;
  return out;
}

// Holds for the move statement and for a raw message that AsUserAction reads as a move, client or
// non-client.
bool MovesOnPurpose(const Action& action) {
  const auto* m = std::get_if<Mouse>(&action);
  const std::optional<Mouse> done = m == nullptr ? std::nullopt : AsUserAction(*m);
  return done && done->action == Mouse::Action::Move;
}

// Upper-cases the letters a to z only and leaves other characters alone. The ending is added when
// there is no dot: "tutor" becomes "TUTOR.EXE", while "a.com" becomes "A.COM".
std::string ProgramFile(std::string_view file) {
  std::string name(file);
  for (char& c : name) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (name.find('.') == std::string::npos) {
    name.append(".EXE");
  }
  return name;
}

// Each call builds a fresh Parser, so no blocks, errors or names carry over from one script to the
// next.
ParseResult ParseScript(std::string_view text, std::string file) {
  return parsing::Parser(std::move(file)).Run(text);
}

}  // namespace runner
