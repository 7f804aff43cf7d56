// Values, calls, input, faults and queues.
#include <algorithm>

#include "frame/export_table.h"
#include "runner/script/names.h"
#include "runner/script/parser_internal.h"
#include "runner/script/suggest.h"

namespace runner::parsing {

using trace::Param;

// Gives an unquoted number within min and max, or throws a Failure at the word's column. A quoted
// word is refused before ParseNumber sees it, so "12" in quotes is a text and never a number. The
// what argument is spliced into both messages and has to read as a noun phrase.
std::int64_t Number(const Word& w, std::int64_t min, std::int64_t max, std::string_view what) {
  const std::optional<std::int64_t> n = w.quoted ? std::nullopt : ParseNumber(w.text);
  if (!n) {
    throw Failure{(w.quoted ? std::string("a text") : Quote(w.text)) + " is not " +
                      std::string(what) + " (a number such as 12 or 0x0401, or a name " +
                      "such as WM_USER+1)",
                  w.column};
  }
  // Both bounds are allowed: with 0 to 100, the number 100 passes and 101 is refused.
  if (*n < min || *n > max) {
    throw Failure{w.text + " does not fit " + std::string(what) + " (" + std::to_string(min) +
                      " to " + std::to_string(max) + ")",
                  w.column};
  }
  return *n;
}

// Expects an option word, since the message names its key. Spelling is exact, so "Yes" or an empty
// value is refused.
bool YesNo(const Word& w) {
  if (w.text == "yes") {
    return true;
  }
  if (w.text == "no") {
    return false;
  }
  throw Failure{"option " + Quote(w.key + "=") + " is yes or no", w.column};
}

// ---- Values -------------------------------------------------------------------------

namespace {

// A far pointer as the timeline writes it, selector:offset ("0x0037:0010"),
// as the 32-bit value it stands for.
std::optional<std::uint32_t> SelectorOffset(std::string_view text) {
  constexpr std::size_t kChars = 11;  // "0x", 4 digits, ':', 4 digits
  // The length test comes first, so that text[6] and the loop below stay within the text.
  if (text.size() != kChars || !text.starts_with("0x") || text[6] != ':') {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 2; i < kChars; ++i) {
    const char c = text[i];
    if (i == 6) {
      continue;
    }
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    // Eight hex digits fill the 32 bits exactly, so nothing overflows. "0x0037:0010" becomes
    // 0x00370010, with the selector in the upper half and the offset in the lower.
    value = value * 16U + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

// A window known to the script wins over a number, so the raw handle is tried only when FindWindow
// gives nothing.
Value Parser::WindowValue(const Word& w) const {
  if (const std::optional<WindowId> id = FindWindow(w)) {
    return Value{Value::Kind::Window, 0, *id, {}};
  }
  // ParseNumber only tells whether the word is numeric, and Number then applies the range. A
  // number that is too large thus gets the range message, not the one about an unknown window.
  if (!w.quoted && ParseNumber(w.text)) {
    return Value{Value::Kind::Number, Number(w, 0, kMax16, "a window handle"), 0, {}};
  }
  // Has to throw, because the function has no value left to return here.
  NoSuchWindow(w);
}

// The parameter's type, not the look of the word, picks the reading: the same word can be a window
// for one parameter and a key for another. Failures are thrown at the word's own column.
Value Parser::ParseValue(const Word& w, Param param) const {
  switch (param) {
    case Param::Window:
      return WindowValue(w);
    case Param::Message:
    case Param::Word:
    case Param::Flag:
    case Param::Count:
      return Value{Value::Kind::Number, Number(w, kMin16, kMax16, "a 16-bit value"), 0, {}};
    case Param::HookCode:
      // The upper end is 32767, the largest signed 16-bit number, so 0x8000 is refused here
      // although the other 16-bit parameters have kMax16 as their limit.
      return Value{Value::Kind::Number, Number(w, kMin16, 0x7FFF, "a hook code"), 0, {}};
    case Param::Key:
      // A number is the raw wParam; a letter or a VK_ name is its key code.
      if (!w.quoted && !ParseNumber(w.text)) {
        // A word that is no key either drops to Number below, which raises the error. Because
        // numbers are tried first, 5 means the value 5 here and not the code of the 5 key, 0x35.
        if (const std::optional<zev::WORD> vk = ParseVirtualKey(w.text)) {
          return Value{Value::Kind::Number, *vk, 0, {}};
        }
      }
      return Value{Value::Kind::Number, Number(w, kMin16, kMax16, "a virtual key"), 0, {}};
    case Param::Long:
      return Value{Value::Kind::Number, Number(w, kMin32, kMax32, "a 32-bit value"), 0, {}};
    case Param::MouseHook:
      // The prefix is 10 characters long and the closing bracket is one more, hence the 10 and 11
      // below: "mousehook(Main)" has 15 characters, and substr(10, 4) leaves "Main". The column
      // moves along by 10, so that an error points at the inner word.
      if (!w.quoted && w.text.starts_with("mousehook(") && w.text.ends_with(")")) {
        Word inner = w;
        inner.text = w.text.substr(10, w.text.size() - 11);
        inner.column += 10;
        const Value window = WindowValue(inner);
        Value v{Value::Kind::MouseHook, window.number, window.window, {}};
        // The kind is MouseHook in both cases, so this flag is what tells whether the number or
        // the window field holds the target.
        v.byHandle = window.kind == Value::Kind::Number;
        return v;
      }
      if (const std::optional<std::uint32_t> far = SelectorOffset(w.text)) {
        return Value{Value::Kind::Number, *far, 0, {}};
      }
      return Value{Value::Kind::Number,
                   Number(w, kMin32, kMax32, "a pointer (or mousehook(WINDOW))"),
                   0,
                   {}};
    case Param::Text:
      // Quotes are looked at first, so "null" in quotes is a text of four letters, while the bare
      // word gives the default Value.
      if (w.quoted) {
        return Value{Value::Kind::Text, 0, 0, w.text};
      }
      if (w.text == "null") {
        return Value{};
      }
      if (const std::optional<std::uint32_t> far = SelectorOffset(w.text)) {
        return Value{Value::Kind::Number, *far, 0, {}};
      }
      return Value{Value::Kind::Number,
                   Number(w, kMin32, kMax32, "a text (\"...\", null or a far pointer)"),
                   0,
                   {}};
  }
  // Reached only by a Param outside the cases above, since each of them returns or throws.
  return Value{};
}

// ---- Calls ----------------------------------------------------------------------------

void Parser::ParseCall(Statement& s) {
  const Word& taskWord = s.Next("the calling task");
  const TaskId task = TaskRef(taskWord);
  CheckInRequest(task, taskWord, "a call from");
  const Word& name = s.Next("an export");
  const zev::ExportEntry* e = nullptr;
  // "@12" is looked up by ordinal and a bare word by name. A quoted word takes neither path,
  // leaves e null and ends in the failure below.
  if (!name.quoted && name.text.starts_with("@")) {
    Word number = name;
    number.text = name.text.substr(1);
    // The range of 1 to 0xFFFF is checked before the cast, so no ordinal is cut down to a
    // different one.
    e = zev::FindExport(static_cast<zev::WORD>(Number(number, 1, 0xFFFF, "an ordinal")));
  } else if (!name.quoted) {
    e = zev::FindExport(name.text);
  }
  if (e == nullptr) {
    std::vector<std::string_view> names;
    names.reserve(zev::kExports.size());
    for (const zev::ExportEntry& x : zev::kExports) {
      names.push_back(x.name);
    }
    throw Failure{"the library exports no " + Quote(name.text) + Suggest(name.text, names),
                  name.column};
  }
  // Looked up through the entry found, so a call by name and a call by ordinal are held to the
  // same signature.
  const trace::Signature& sig = trace::SignatureOf(e->ordinal);
  std::vector<const Word*> words;
  // Collects the words before reading them, so that their number can be checked first. The
  // pointers lead into the Statement, whose positional words do not change once it is built. Next
  // cannot fail here, because Peek has just found a word.
  while (const Word* w = s.Peek()) {
    words.push_back(w);
    s.Next("");
  }
  // Must come before the loop below, which pairs words[i] with sig.params[i]. With too many words
  // the error points at the first extra one: for two parameters and three words that is words[2].
  // With too few it points at the export's name.
  if (words.size() != sig.count) {
    std::string list;
    for (std::size_t i = 0; i < sig.count; ++i) {
      list += (i == 0 ? ": " : ", ") + std::string(sig.names[i]);
    }
    const int column = words.size() > sig.count ? words[sig.count]->column : name.column;
    throw Failure{std::string(e->name) + " takes " + std::to_string(sig.count) + " argument" +
                      (sig.count == 1 ? "" : "s") + list + "; this line gives " +
                      std::to_string(words.size()),
                  column};
  }
  std::vector<Value> args;
  for (std::size_t i = 0; i < sig.count; ++i) {
    args.push_back(ParseValue(*words[i], sig.params[i]));
  }
  Add(Call{task, e->ordinal, std::move(args)});
}

void Parser::ParseLesson(Statement& s) {
  const Word& taskWord = s.Next("the asking task");
  const TaskId task = TaskRef(taskWord);
  CheckInRequest(task, taskWord, "a lesson request from");
  const Word& text = s.Next("a lesson text in double quotes");
  // ParseValue would refuse such a word too, but with a message about numbers. This test gives a
  // plainer one to somebody who forgot the quotes.
  if (!text.quoted && text.text != "null" && !SelectorOffset(text.text) &&
      !ParseNumber(text.text)) {
    throw Failure{"a lesson text is written in double quotes (or null, or a far pointer)",
                  text.column};
  }
  constexpr zev::WORD kRunLesson = 5;
  // Recorded as an ordinary Call of ordinal 5, so Add and whatever reads the steps handle it like
  // a line written with the call statement.
  Add(Call{task, kRunLesson, {ParseValue(text, Param::Text)}});
}

// Expects Load or Unload, as Dispatch passes them: any verb other than Load is recorded as an
// unload.
void Parser::ParseLibrary(Verb verb, Statement& s) {
  const Word& w = s.Next("a task");
  const TaskId task = TaskRef(w);
  CheckInRequest(task, w, verb == Verb::Load ? "a load from" : "an unload from");
  Add(Library{task, verb == Verb::Load});
}

// ---- Input ----------------------------------------------------------------------------

void Parser::ParseActivate(Statement& s) {
  const Word& w = s.Next("a window, or none");
  // Without a window there is no owning task, so the check against a running request is skipped. A
  // quoted "none" is taken as a window reference instead.
  if (w.text == "none" && !w.quoted) {
    Add(Activate{std::nullopt});
    return;
  }
  const WindowId id = WindowRef(w, Use::Live);
  // The rule about requests concerns tasks, so it is applied to the task that owns the window.
  CheckInRequest(script_.windows[id].task, w, "input for a window of");
  Add(Activate{id});
}

void Parser::ParseMouse(Verb verb, Statement& s) {
  Mouse m{};
  // The last arm stands for Verb::Mouse, the raw form in which the line gives the message number
  // itself.
  m.action = verb == Verb::Click         ? Mouse::Action::Click
             : verb == Verb::DoubleClick ? Mouse::Action::DoubleClick
             : verb == Verb::Press       ? Mouse::Action::Press
             : verb == Verb::Release     ? Mouse::Action::Release
             : verb == Verb::Move        ? Mouse::Action::Move
                                         : Mouse::Action::Message;
  const Word& w = s.Next("a window");
  m.window = WindowRef(w, Use::Live);
  CheckInRequest(script_.windows[m.window].task, w, "input for a window of");
  if (m.action == Mouse::Action::Message) {
    m.message =
        static_cast<zev::UINT>(Number(s.Next("a mouse message"), kMin16, kMax16, "a message"));
  }
  // For a move or a raw message, button= is not asked for. It then stays unmarked in the
  // Statement, and Finish refuses it as an option this statement does not take.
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
  // A raw message carries its area in its number, which AsUserAction reads, so area= is refused
  // there in the same way.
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

void Parser::ParseKey(Verb verb, Statement& s) {
  Key k{};
  k.action = verb == Verb::Key       ? Key::Action::Stroke
             : verb == Verb::KeyDown ? Key::Action::Down
                                     : Key::Action::Up;
  const Word& key = s.Next("a key");
  // Goes straight to ParseVirtualKey, with no attempt at a plain number first as in ParseValue for
  // a key parameter.
  const std::optional<zev::WORD> vk = key.quoted ? std::nullopt : ParseVirtualKey(key.text);
  if (!vk) {
    throw Failure{Quote(key.text) + " is not a key (a letter or digit, a VK_ name or a code)" +
                      (key.quoted ? std::string() : SuggestKey(key.text)),
                  key.column};
  }
  k.vk = *vk;
  // Only a full stroke can repeat. With the down and up forms, repeat= is left unasked and Finish
  // reports it. A count of 0 is accepted.
  if (k.action == Key::Action::Stroke) {
    if (const Word* r = s.Option("repeat")) {
      k.repeat = static_cast<unsigned>(Number(*r, 0, 100, "a repeat count"));
    }
  }
  if (const Word* to = s.Option("to")) {
    // The check needs a named task, so it runs only when to= is given.
    k.to = TaskRef(*to);
    CheckInRequest(*k.to, *to, "keys for");
  }
  Add(k);
}

// ---- Faults and queues ------------------------------------------------------------------

sim::Service Parser::ServiceRef(const Word& name) {
  // A bound and distance of 0 accept only what BoundedDistance counts as equal. Near misses go to
  // Suggest instead.
  const auto found =
      std::find_if(sim::kServiceNames.begin(), sim::kServiceNames.end(),
                   [&](std::string_view n) { return BoundedDistance(n, name.text, 0) == 0; });
  if (name.quoted || found == sim::kServiceNames.end()) {
    const std::vector<std::string_view> names(sim::kServiceNames.begin(), sim::kServiceNames.end());
    throw Failure{"no Windows service named " + Quote(name.text) + Suggest(name.text, names),
                  name.column};
  }
  // The position in kServiceNames becomes the enum value, so the names must stay in the order of
  // sim::Service.
  return static_cast<sim::Service>(found - sim::kServiceNames.begin());
}

void Parser::ParseFault(Verb verb, Statement& s) {
  const bool fail = verb == Verb::Fail;
  const Word& name = s.Next(fail ? "a Windows service" : "a service, or all");
  Fault f{};
  // "all" has a meaning only when clearing, where it leaves the service unset. After a fail
  // statement it is looked up as a service name like any other word.
  if (!fail && name.text == "all" && !name.quoted) {
    f.rule = Fault::Rule::Clear;
    Add(f);
    return;
  }
  f.service = ServiceRef(name);
  if (!fail) {
    f.rule = Fault::Rule::Clear;
    Add(f);
    return;
  }
  if (!sim::CanFail(*f.service)) {
    throw Failure{std::string(sim::ServiceName(*f.service)) + " cannot be made to fail",
                  name.column};
  }
  // A line with no word or option after the service means the next call, the same as writing
  // "next".
  f.rule = Fault::Rule::Next;
  if (const Word* when = s.Peek(); when != nullptr) {
    s.Next("");
    if (when->text == "always") {
      f.rule = Fault::Rule::Always;
    } else if (when->text != "next") {
      throw Failure{"when to fail is next, always, nth=N or from=N", when->column};
    }
  }
  // Both options are asked for up front, which marks both as used. Giving the two together then
  // meets the message below, not a complaint from Finish about an unknown option.
  const Word* nth = s.Option("nth");
  const Word* from = s.Option("from");
  if (nth != nullptr || from != nullptr) {
    const Word& n = nth != nullptr ? *nth : *from;
    // "always nth=3" ends here because the rule is no longer Next, and a positional word still
    // waiting is refused too.
    if ((nth != nullptr && from != nullptr) || s.Peek() != nullptr || f.rule != Fault::Rule::Next) {
      throw Failure{"give one of next, always, nth=N and from=N", n.keyColumn};
    }
    f.rule = nth != nullptr ? Fault::Rule::Nth : Fault::Rule::From;
    // Call numbers count from 1, so 0 is out of range.
    f.n = static_cast<std::uint64_t>(Number(n, 1, 1000000, "a call number"));
  }
  Add(f);
}

void Parser::ParseQueue(Verb verb, Statement& s) {
  const Word& w = s.Next("a task");
  const TaskId task = TaskRef(w);
  CheckInRequest(task, w, "the queue of");
  // Both forms make a Queue step, but IsAction counts only the pump as an action. A hold therefore
  // leaves the last action, which later lines check, as it was.
  Add(Queue{verb == Verb::Hold ? Queue::Action::Hold : Queue::Action::Pump, task});
}

}  // namespace runner::parsing
