/*
 * Decides whether one expectation of a script holds against the facts of a step, and words what
 * was seen when it does not. HoldsOnWine picks the way: result, state, calls and text each have
 * their own test and return at once, while the other kinds are counted row by row and the count
 * compared with the expected one. Expected values pass through Resolve, so that a script's window
 * names become handles before anything is compared. The facts are only read here; `detail` is the
 * one output besides the verdict.
 */
#include "runner/wine/wine_checks.h"

#include <vector>

#include "frame/export_table.h"
#include "runner/script/call_checks.h"
#include "runner/script/compare.h"
#include "runner/script/names.h"
#include "runner/script/statements.h"
#include "trace/call_text.h"

namespace runner::wine {
namespace {

using Kind = Observation::Kind;

// A window is looked up when the check runs, not when the script is read, because its handle
// exists only during the run. A number keeps its low 32 bits; callers narrow it further.
std::uint32_t Resolve(const Value& v, const WineFacts& facts) {
  return v.kind == Value::Kind::Window ? facts.handle(v.window)
                                       : static_cast<std::uint32_t>(v.number);
}

// Compares by position: window, message, wParam, lParam. A filter shorter than four leaves the
// remaining fields open, and an empty one matches every row.
bool Matches(const std::vector<Value>& filter, const Observation& o, const WineFacts& facts) {
  const std::array<std::uint32_t, 4> actual = {o.hwnd, o.msg, o.wParam, o.lParam};
  for (std::size_t i = 0; i < filter.size() && i < actual.size(); ++i) {
    if (filter[i].kind == Value::Kind::Any) {
      continue;
    }
    // Only lParam is compared in full; the other three count by their low 16 bits, so a wParam of
    // 0x00012345 matches an expected 0x2345.
    const std::uint32_t mask = i == 3 ? 0xFFFFFFFFU : 0xFFFFU;
    if ((Resolve(filter[i], facts) & mask) != (actual[i] & mask)) {
      return false;
    }
  }
  return true;
}

// A PostMessage call of the library as the message it posts.
Observation PostedBy(const Observation& call) {
  // Only the four fields Matches reads are filled; the kind and the rest keep their defaults.
  Observation o;
  o.hwnd = static_cast<zev::HWND>(call.call.Arg32(0));
  o.msg = static_cast<zev::UINT>(call.call.Arg32(1));
  o.wParam = call.call.Arg32(2);
  o.lParam = call.call.Arg32(3);
  return o;
}

std::string FilterText(const std::vector<Value>& filter, const WineFacts& facts) {
  std::vector<std::optional<std::uint32_t>> fields;
  fields.reserve(filter.size());
  for (const Value& v : filter) {
    // A wildcard stays an empty field, so that the fields after it keep their positions.
    fields.push_back(v.kind == Value::Kind::Any ? std::nullopt : std::optional(Resolve(v, facts)));
  }
  return trace::MessageFields(fields, NamesAt(facts.names, NameBook::kNow));
}

// The decimal shows the whole value whatever `bytes` is, so callers mask it first.
std::string Shown(std::uint32_t value, unsigned bytes) {
  return (bytes == 4 ? Hex8(value) : Hex4(value))
      .append(" (")
      .append(std::to_string(value))
      .append(")");
}

bool ResultHolds(const Expect& e, const WineFacts& facts, std::string& detail) {
  // Both sides are cut to the result's width: for a two-byte result an expected 0x12345 is
  // compared as 0x2345.
  const std::uint32_t mask = facts.resultBytes == 4 ? 0xFFFFFFFFU : 0xFFFFU;
  const std::uint32_t actual = facts.result & mask;
  const std::uint32_t expected = Resolve(e.value, facts) & mask;
  if (Compared(e.compare, actual, expected)) {
    return true;
  }
  detail = "the result is " + Shown(actual, facts.resultBytes) + ", expected " +
           std::string(CompareWord(e.compare)) + Shown(expected, facts.resultBytes);
  return false;
}

bool StateHolds(const Expect& e, const WineFacts& facts, std::string& detail) {
  // Read from a task's process at this moment, and only for state expectations; it throws when no
  // process can give the state.
  const StateFields fields = facts.state();
  const std::uint32_t actual = fields[static_cast<std::size_t>(e.field)];
  const std::uint32_t expected =
      Resolve(e.value, facts) & (IsWideStateField(e.field) ? 0xFFFFFFFFU : 0xFFFFU);
  if (Compared(e.compare, actual, expected)) {
    return true;
  }
  const auto shown = [&](std::uint32_t v) {
    return e.field == StateField::hwndTutor
               ? NamesAt(facts.names, NameBook::kNow).Window(static_cast<zev::HWND>(v))
               : std::to_string(v);
  };
  detail = std::string(StateFieldName(e.field)) + " is " + shown(actual) + ", expected " +
           std::string(CompareWord(e.compare)) + shown(expected);
  return false;
}

// Collects the step's call rows in their order, which a sequence check depends on, and leaves the
// verdict to the shared checks, handing them this run's ways to resolve values, hooks and exports.
bool CallsHoldOnWine(const Expect& e, const WineFacts& facts, std::string& detail) {
  std::vector<const sim::Record*> calls;
  for (const Observation& o : facts.step.rows) {
    if (o.kind == Kind::Call) {
      calls.push_back(&o.call);
    }
  }
  CallFacts known;
  known.resolve = [&facts](const Value& v) { return Resolve(v, facts); };
  known.hookType = [&facts](std::uint32_t hhk) { return HookTypeNamed(facts.names, hhk); };
  // Addresses differ from run to run, so an export is recognised by the name recorded when
  // GetProcAddress returned that address; an address never recorded is no export.
  known.isExport = [&facts](zev::WORD ordinal, std::uint32_t address) {
    const std::string* name = facts.names.procedures.At(address, NameBook::kNow);
    return name != nullptr && *name == trace::ExportName(ordinal);
  };
  known.text = facts.callText;
  return e.what == Expect::What::Call ? CallCountHolds(e, calls, known, detail)
                                      : CallSequenceHolds(e, calls, known, detail);
}

}  // namespace

bool HoldsOnWine(const Expect& e, const WineFacts& facts, std::string& detail) {
  if (e.what == Expect::What::Result) {
    return ResultHolds(e, facts, detail);
  }
  if (e.what == Expect::What::State) {
    return StateHolds(e, facts, detail);
  }
  if (e.what == Expect::What::Call || e.what == Expect::What::Calls) {
    return CallsHoldOnWine(e, facts, detail);
  }
  if (e.what == Expect::What::Text) {
    // A call without text fails even against an expected empty text. `e.text` must be set for this
    // kind.
    if (facts.text && *facts.text == *e.text) {
      return true;
    }
    detail = facts.text ? "the text is " + trace::Quoted(*facts.text)
                        : std::string("the last call had no text");
    return false;
  }
  // Rows that fail the filter are kept too, so that a failure can show what came instead.
  std::vector<const Observation*> seen;  // the rows of the kind the expectation is about
  std::size_t matched = 0;
  for (const Observation& o : facts.step.rows) {
    bool mine = false;
    bool match = false;
    switch (e.what) {
      case Expect::What::Posted:
        // What the library handed to PostMessage, as the simulated Windows
        // counts it: whether or not the window is there to take it, or takes
        // it in this step.
        mine = o.kind == Kind::Call && o.call.kind == sim::RecordKind::Service &&
               o.call.service == sim::Service::PostMessage;
        match = mine && Matches(e.filter, PostedBy(o), facts);
        break;
      case Expect::What::Received:
        mine = o.kind == Kind::Received;
        match = mine && Matches(e.filter, o, facts);
        break;
      case Expect::What::Swallowed:
      case Expect::What::Passed:
        mine = o.kind == (e.what == Expect::What::Swallowed ? Kind::Swallowed : Kind::Passed);
        match = mine && Matches(e.filter, o, facts);
        break;
      case Expect::What::Started:
      case Expect::What::Lesson:
        mine = o.kind == (e.what == Expect::What::Started ? Kind::Started : Kind::Lesson);
        // Without an expected text, each row of the kind matches.
        match = mine && (!e.text || o.text == *e.text);
        break;
      default:  // the others are checked above, or only on the simulated Windows
        break;
    }
    if (mine) {
      seen.push_back(&o);
      matched += match ? 1 : 0;
    }
  }
  // The count must be exact: with `times` 2, three matches fail, and with 0 a single match does.
  if (matched == e.times) {
    return true;
  }
  const bool texts = e.what == Expect::What::Started || e.what == Expect::What::Lesson;
  const std::string what =
      texts ? (e.text ? trace::Quoted(*e.text) : std::string("*")) : FilterText(e.filter, facts);
  std::vector<std::string> shown;
  // The list is cut at kShownRows, but the full number of rows still goes into the detail.
  for (std::size_t k = 0; k < seen.size() && k < kShownRows; ++k) {
    shown.push_back(texts ? trace::Quoted(seen[k]->text) : seen[k]->shown);
  }
  detail = CountDetail(e.times, InfoOf(e.what).counts, what, matched, seen.size(), shown);
  return false;
}

}  // namespace runner::wine
