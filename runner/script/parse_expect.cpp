// Expectations, and the Windows calls they describe.
#include <algorithm>
#include <array>

#include "frame/export_table.h"
#include "runner/script/names.h"
#include "runner/script/parser_internal.h"
#include "runner/script/suggest.h"

namespace runner::parsing {
namespace {

using trace::Part;

// The position of a name here is the value of its StateField: ParseState casts the index to the
// enum and StateFieldName indexes back. The order must therefore follow the enum, and a new field
// needs its entry in both.
constexpr std::array<std::string_view, 8> kStateFields = {
    "hInstLib",  "fUnlocked",   "hhkMouse", "hhkKeyboard",
    "hwndTutor", "permissions", "msgTutor", "wParamTutor",
};

// "a, b and c"
std::string Listed(bool countedOnly) {
  // Collects the words first, because the separator depends on which one is last: three words give
  // "a, b or c", two give "a or b".
  std::vector<std::string_view> words;
  for (const ExpectInfo& e : kExpectations) {
    if (e.counted || !countedOnly) {
      words.push_back(e.word);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    out.append(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ").append(words[i]);
  }
  return out;
}

// "not", "above", "below" before a value, or nothing for equal.
Compare ParseCompare(Statement& s) {
  // Peeks before taking anything, so that a word which is no comparison stays in the statement as
  // the value the caller reads next. A quoted "not" is such a value too.
  const Word* c = s.Peek();
  if (c == nullptr || c->quoted) {
    return Compare::Eq;
  }
  const Compare compare = c->text == "not"     ? Compare::Ne
                          : c->text == "above" ? Compare::Gt
                          : c->text == "below" ? Compare::Lt
                                               : Compare::Eq;
  if (compare != Compare::Eq) {
    s.Next("");
  }
  return compare;
}

}  // namespace

// Reads an optional `no`, the kind of expectation and then what that kind takes, and adds the
// finished Expect as a step. Several kinds are checked against last_, which describes the line the
// expectation follows: whether it was a call, how large its result is and whether it passed quoted
// text. A mismatch is thrown as a Failure with its column while the script is still being parsed.
void Parser::ParseExpect(Statement& s) {
  if (last_.line == 0) {
    throw Failure{"nothing has happened yet: an expectation follows the line it checks", 1};
  }
  Expect e{};
  const Word* first = s.Peek();
  bool none = false;
  if (first != nullptr && first->text == "no" && !first->quoted) {
    none = true;
    s.Next("");
  }
  const std::string all = Listed(false);
  std::vector<std::string_view> words;
  words.reserve(kExpectations.size());
  for (const ExpectInfo& x : kExpectations) {
    words.push_back(x.word);
  }
  const Word& what = s.Next("what to expect (" + all + ")");
  const auto kind = std::find_if(kExpectations.begin(), kExpectations.end(),
                                 [&](const ExpectInfo& x) { return x.word == what.text; });
  if (kind == kExpectations.end() || what.quoted) {
    throw Failure{
        "cannot expect " + Quote(what.text) + ": expect " + all + Suggest(what.text, words),
        what.column};
  }
  e.what = kind->kind;
  // From here on the kind is known, so the statement gets the usage text of this kind.
  s.SetUsage(kind->usage);
  if (none && !kind->counted) {
    std::string counted = Listed(true);
    // Listed joins its last two words with " or ", while this message needs " and ". The
    // replacement relies on at least two kinds being counted: with one, rfind would find nothing
    // and replace would throw std::out_of_range.
    counted.replace(counted.rfind(" or "), 4, " and ");
    throw Failure{"'no' goes with " + counted, what.column};
  }
  switch (e.what) {
    case ExpectKind::Result:
      ParseResultValue(s, e, what.column);
      break;
    case ExpectKind::State:
      ParseState(s, e);
      break;
    case ExpectKind::Lesson:
      if (!tutorDeclared_) {
        throw Failure{"'expect lesson' needs the tutor program: program DURIZUZ.EXE as NAME",
                      what.column};
      }
      // A lesson takes the same optional quoted text as a started program; the two differ in the
      // check above and in the wording of the error.
      [[fallthrough]];
    case ExpectKind::Started:
      if (const Word* text = s.Peek()) {
        if (!text->quoted) {
          throw Failure{
              std::string(e.what == ExpectKind::Started ? "a command line" : "a lesson text") +
                  " is written in double quotes",
              text->column};
        }
        e.text = s.Next("").text;
      }
      break;
    case ExpectKind::Posted:
    case ExpectKind::Received:
    case ExpectKind::Swallowed:
    case ExpectKind::Passed:
      ParseFilter(s, e);
      break;
    case ExpectKind::Call:
      e.calls.push_back(ParseCallPattern(s.Next("a Windows service"), s));
      break;
    case ExpectKind::Calls:
      // The block's lines arrive later, through CallsLine, and are appended to this step. So the
      // step is added now, with no patterns yet, and the return keeps it from being added a second
      // time below.
      Add(e);
      OpenBlock(Block::Kind::Calls, std::nullopt, 1);
      return;
    case ExpectKind::Text: {
      // Both are needed: the line before must be a call, and that call must have been given text
      // in quotes, or there is nothing to compare with.
      if (!last_.call || !last_.hadText) {
        throw Failure{"'expect text' checks the text a call passed, and line " +
                          std::to_string(last_.line) + " passed none in double quotes",
                      what.column};
      }
      const Word& text = s.Next("the text in double quotes");
      if (!text.quoted) {
        throw Failure{"the text is written in double quotes", text.column};
      }
      e.text = text.text;
      break;
    }
    case ExpectKind::Loaded:
      if (const Word* uses = s.Option("uses")) {
        e.uses = static_cast<unsigned>(Number(*uses, 1, 0xFFFF, "a usage count"));
      }
      break;
    case ExpectKind::Unloaded:
      break;
  }
  if (kind->counted) {
    if (const Word* times = s.Option("times")) {
      // `no` is another way to write times=0, so giving both is refused even when they would
      // agree. The times= option itself accepts 0.
      if (none) {
        throw Failure{"'no' and times= do not go together", times->keyColumn};
      }
      e.times = static_cast<unsigned>(Number(*times, 0, 1000000, "a count"));
    }
  }
  if (none) {
    e.times = 0;
  }
  Add(e);
}

void Parser::ParseResultValue(Statement& s, Expect& e, int column) {
  if (!last_.call) {
    throw Failure{"'expect result' checks a call or a lesson, and line " +
                      std::to_string(last_.line) + " is neither",
                  column};
  }
  // A result of no bytes leaves nothing to compare. Past this check, 4 bytes select the 32-bit
  // range and any other size the 16-bit one.
  if (last_.resultBytes == 0) {
    throw Failure{"'expect result' checks the result of line " + std::to_string(last_.line) +
                      ", and " + last_.exportName + " returns nothing",
                  column};
  }
  e.compare = ParseCompare(s);
  const bool wide = last_.resultBytes == 4;
  const std::string what =
      std::string(wide ? "the 32-bit result of " : "the 16-bit result of ") + last_.exportName;
  e.value = Value{
      Value::Kind::Number,
      Number(s.Next("the expected result"), wide ? kMin32 : kMin16, wide ? kMax32 : kMax16, what),
      0,
      {}};
}

void Parser::ParseState(Statement& s, Expect& e) {
  const Word& field = s.Next("a field of TutorState");
  const auto f = std::find(kStateFields.begin(), kStateFields.end(), field.text);
  // A quoted field name is refused even when its spelling matches the table.
  if (f == kStateFields.end() || field.quoted) {
    const std::vector<std::string_view> names(kStateFields.begin(), kStateFields.end());
    throw Failure{"TutorState has no field " + Quote(field.text) + Suggest(field.text, names),
                  field.column};
  }
  e.field = static_cast<StateField>(f - kStateFields.begin());
  e.compare = ParseCompare(s);
  const Word& value = s.Next("the expected value");
  // This field holds a window, so its value goes through WindowValue rather than the number ranges
  // used for the other fields.
  if (e.field == StateField::hwndTutor) {
    e.value = WindowValue(value);
    return;
  }
  const bool wide = IsWideStateField(e.field);
  e.value =
      Value{Value::Kind::Number,
            Number(value, wide ? kMin32 : kMin16, wide ? kMax32 : kMax16,
                   std::string(wide ? "the 32-bit field " : "the 16-bit field ") + std::string(*f)),
            0,
            {}};
}

// Values are taken by position: window, message, word, long. Posted and received messages may give
// all four, the other kinds the first two. Reading stops when the words run out, so a short filter
// leaves the later parameters out, and `*` fills a place that should match anything: `* 0x0401`
// gives Any for the window and 0x0401 for the message.
void Parser::ParseFilter(Statement& s, Expect& e) {
  const bool full = e.what == ExpectKind::Posted || e.what == ExpectKind::Received;
  const std::array<trace::Param, 4> params = {trace::Param::Window, trace::Param::Message,
                                              trace::Param::Word, trace::Param::Long};
  for (std::size_t i = 0; i < (full ? 4U : 2U) && s.More(); ++i) {
    const Word& v = s.Next("");
    e.filter.push_back(v.text == "*" && !v.quoted ? Value{Value::Kind::Any, 0, 0, {}}
                                                  : ParseValue(v, params[i]));
  }
}

// ---- Windows calls --------------------------------------------------------------------

Value Parser::PartValue(const Word& w, Part part, std::string_view what) const {
  if (w.text == "*" && !w.quoted) {
    return Value{Value::Kind::Any, 0, 0, {}};
  }
  const auto number = [&](std::int64_t min, std::int64_t max) {
    return Value{Value::Kind::Number, Number(w, min, max, "the " + std::string(what)), 0, {}};
  };
  const auto text = [&]() {
    if (!w.quoted) {
      throw Failure{"the " + std::string(what) + " is written in double quotes", w.column};
    }
    return Value{Value::Kind::Text, 0, 0, w.text};
  };
  switch (part) {
    case Part::Window:
      return WindowValue(w);
    case Part::Hook:
      if (!w.quoted && (w.text == "mouse" || w.text == "keyboard")) {
        return Value{
            Value::Kind::Hook, w.text == "mouse" ? zev::WH_MOUSE : zev::WH_KEYBOARD, 0, {}};
      }
      // Tested before number() so that the error can name the words allowed here, mouse and
      // keyboard, and not just ask for a number.
      if (w.quoted || !ParseNumber(w.text)) {
        throw Failure{Quote(w.text) + " is not a hook: mouse, keyboard or a number", w.column};
      }
      return number(kMin32, kMax32);
    case Part::Procedure:
      // A bare word that names an export is kept as that export's ordinal, under a kind of its
      // own, so it is not mistaken for a plain number. Anything else must be a number.
      if (const zev::ExportEntry* e = w.quoted ? nullptr : zev::FindExport(w.text)) {
        return Value{Value::Kind::Export, e->ordinal, 0, {}};
      }
      return number(kMin32, kMax32);
    case Part::Message:
    case Part::WParam:
    case Part::HookWParam:
    case Part::Word:
    case Part::HookType:
    case Part::Instance:
    case Part::InstanceOrNumber:
    case Part::Task:
    case Part::Show:
      return number(kMin16, kMax16);
    case Part::HookCode:
      return number(kMin16, 0x7FFF);
    case Part::Long:
    case Part::HookLParam:
    case Part::LResult:
    case Part::Decimal:
    case Part::FarPtr:
    case Part::Block:
      return number(kMin32, kMax32);
    case Part::Text:
      return text();
    case Part::TextAt:
    case Part::CountAndOutput:
      // Quotes decide how such a parameter is compared: with them as text, without them as a
      // number.
      return w.quoted ? text() : number(kMin32, kMax32);
    case Part::BlockOrNull:
      // An unquoted `null` becomes a default Value rather than the number 0.
      return !w.quoted && w.text == "null" ? Value{} : number(kMin32, kMax32);
    case Part::None:
      break;
  }
  throw Failure{std::string(what) + ": nothing to compare", w.column};
}

// Reads the arguments in the order of the service's signature and then an optional result=. Fewer
// arguments than the signature has are accepted, and p.args is then shorter than sig.count. The
// pattern also keeps its own line and source, since in a block it stands on another line than its
// `expect calls`.
CallPattern Parser::ParseCallPattern(const Word& name, Statement& s) {
  CallPattern p{ServiceRef(name), {}, {}, line_, source_};
  const std::string_view found = sim::ServiceName(p.service);
  const trace::ServiceSignature& sig = trace::SignatureOf(p.service);
  while (const Word* w = s.Peek()) {
    // Must come before the signature is indexed: p.args.size() is the position of the next
    // argument, and at sig.count there is no part or name left for it. The error lists the names
    // of the parameters the service does take.
    if (p.args.size() == sig.count) {
      std::string list;
      for (std::size_t i = 0; i < sig.count; ++i) {
        list.append(i == 0 ? ": " : ", ").append(sig.names[i]);
      }
      throw Failure{std::string(found) + " takes " + std::to_string(sig.count) + " argument" +
                        (sig.count == 1 ? "" : "s") + list,
                    w->column};
    }
    s.Next("");
    p.args.push_back(PartValue(*w, sig.parts[p.args.size()], sig.names[p.args.size()]));
  }
  if (const Word* result = s.Option("result")) {
    if (sig.result == Part::None) {
      throw Failure{std::string(found) + " returns nothing", result->keyColumn};
    }
    p.result = PartValue(*result, sig.result, "result of " + std::string(found));
  }
  return p;
}

// Handles one line inside an `expect calls` block: either `end`, which closes it, or a pattern for
// the step that the block belongs to.
void Parser::CallsLine(std::vector<Word> words, int endColumn) {
  // A copy, not a reference: the erase below shifts the vector's elements, and a reference would
  // then show the next word.
  const Word name = words.front();
  words.erase(words.begin());
  if (name.text == "end") {
    if (!words.empty()) {
      throw Failure{"'end' closes the 'expect calls' block; nothing follows it",
                    words.front().column};
    }
    CloseBlock(name.column);
    return;
  }
  Statement s(name.text, "SERVICE [ARGUMENT...] [result=VALUE], or end", std::move(words),
              endColumn);
  CallPattern p = ParseCallPattern(name, s);
  s.Finish();
  // The pattern has been parsed in full by now, so its mistakes are reported even when the block
  // has no step to keep it. The step is reached by index and must hold an Expect; std::get throws
  // if it holds another action.
  if (blocks_.back().step != kNoStep) {
    std::get<Expect>(script_.steps[blocks_.back().step].action).calls.push_back(std::move(p));
  }
}

}  // namespace runner::parsing

namespace runner {
// The inverse of the lookup in ParseState, through the same table, so messages spell a field as
// scripts do. The index is not checked: `field` must be one of the table's entries.
std::string_view StateFieldName(StateField field) {
  return parsing::kStateFields[static_cast<std::size_t>(field)];
}
}  // namespace runner
