/*
 * Turns the reports of the task programs into a timeline of records and into the rows a script
 * step is checked against. Feed takes the reports in the order they happened and appends to both
 * lists; Observe later reads the rows from a given index on and makes one step's observations of
 * them. Records are referred to by index, so the lists grow and nothing is taken out of them; a
 * row that should not show is marked instead. Calls entered and not yet left are kept on a stack,
 * which gives each record its depth. ChangesOf stands apart and keeps no state.
 */
#include "runner/wine/step_reports.h"

#include <algorithm>

#include "frame/export_table.h"
#include "runner/script/names.h"
#include "runner/wine/protocol.h"
#include "trace/signatures.h"

namespace runner::wine {
namespace {

namespace event = zevtask::event;

using Kind = Observation::Kind;

}  // namespace

StepChanges ChangesOf(const std::vector<Report>& reports) {
  StepChanges changes;
  for (const Report& r : reports) {
    const std::vector<std::string>& w = r.words;
    // Fits checks the number of words as well as the verb, so the words read after it exist. A
    // report that fits none of the three is passed over.
    if (event::kWindow.Fits(w)) {
      changes.programWindows.push_back(
          {r.process, static_cast<zev::HWND>(zevtask::Number32(w[1]))});
    } else if (event::kGone.Fits(w)) {
      changes.gone.push_back(static_cast<zev::HWND>(zevtask::Number32(w[1])));
    } else if (event::kEnded.Fits(w)) {
      changes.ended.push_back(r.process);
    }
  }
  return changes;
}

// Each report needs at least one word and a process already in processes_. The moves flag says
// whether pointer moves are part of what the step shows.
void StepAssembler::Feed(const std::vector<Report>& reports, bool moves, CallMade* call) {
  for (const Report& report : reports) {
    const Process& p = processes_[report.process];
    const std::vector<std::string>& w = report.words;
    // The hook rows wait for the input report that tells what they were about. Another kind of
    // report from the same process ends the wait, so a later verdict cannot mark rows that do not
    // belong to it; reports of other processes do not matter.
    if (event::kService != w[0] && event::kServed != w[0] && event::kInput != w[0]) {
      hookRows_.erase(report.process);
    }
    if (event::kEnter.Fits(w)) {
      Enter(report, p, call);
    } else if (event::kLeave.Fits(w)) {
      Leave(report, p);
    } else if (event::kService.Fits(w)) {
      Service(report, p);
    } else if (event::kServed.Fits(w)) {
      Served(report, p);
    } else if (event::kInput.Fits(w) || event::kReceived.Fits(w)) {
      Delivery(report, p, moves);
    } else if (event::kLesson.Fits(w) || event::kRequest.Fits(w)) {
      Observation o;
      o.kind = Kind::Lesson;
      // The text is the last word of both, word 1 of a lesson and word 2 of a request. Text that
      // is not valid hex becomes empty.
      o.text = zevtask::FromHex(w.back()).value_or("");
      rows_.push_back(Row{o, report.process});
    } else if (event::kStarted.Fits(w)) {
      Observation o;
      o.kind = Kind::Started;
      o.text = zevtask::FromHex(w[1]).value_or("");
      o.show = zevtask::Number32(w[2]);
      Add(Event(sim::EventKind::Started, p, {o.show, p.handle}, o.text), o, report.process);
    } else if (event::kEnded.Fits(w)) {
      // The end of a task goes into the timeline alone and makes no row. A text does the reverse:
      // it makes a row, for TextAfter to find, and no record.
      records_.push_back(Event(sim::EventKind::TaskEnded, p, {}, {}));
    } else if (event::kText.Fits(w)) {
      Observation o;
      o.kind = Kind::Text;
      o.text = zevtask::FromHex(w[1]).value_or("");
      rows_.push_back(Row{o, report.process});
    }
  }
}

StepObservations StepAssembler::Observe(int line, bool moves, std::size_t from,
                                        const CallMade* call) const {
  StepObservations out;
  out.line = line;
  out.moves = moves;
  if (call != nullptr) {
    Observation o;
    o.kind = Kind::Result;
    // A result that is not 4 bytes wide keeps its low 16 bits: 0x12345678 becomes 0x5678.
    o.value = call->result & (call->resultBytes == 4 ? 0xFFFFFFFFU : 0xFFFFU);
    o.bytes = call->resultBytes;
    out.rows.push_back(o);
  }
  // Lessons are held back and put after the other rows, grouped by process, so their place does
  // not depend on which program was quicker. If process 3 reports before process 1, those of 1
  // still come first.
  std::map<std::size_t, std::vector<Observation>> lessons;  // by process, so oldest first
  for (std::size_t i = from; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    if (r.left) {
      continue;
    }
    if (r.o.kind == Kind::Lesson) {
      lessons[r.process].push_back(r.o);
    } else if (r.o.kind == Kind::Call) {
      Observation o = r.o;
      // The record is fetched by its index now, so the row shows what it holds at this moment and
      // not when the row was made.
      o.call = records_[r.record];
      o.compared = ComparedCall(o.call, names_, r.record);
      if (o.shown.empty()) {
        o.shown = timeline_.Text(o.call);
      }
      out.rows.push_back(std::move(o));
    } else {
      out.rows.push_back(r.o);
    }
  }
  for (const auto& [process, rows] : lessons) {
    out.rows.insert(out.rows.end(), rows.begin(), rows.end());
  }
  MarkStarts(out);
  return out;
}

// The last matching text wins, as the loop runs to the end; nothing is returned when the process
// reported none from that row on.
std::optional<std::string> StepAssembler::TextAfter(std::size_t from, std::size_t process) const {
  std::optional<std::string> text;
  for (std::size_t i = from; i < rows_.size(); ++i) {
    if (rows_[i].o.kind == Kind::Text && rows_[i].process == process) {
      text = rows_[i].o.text;
    }
  }
  return text;
}

// Without a floor the depth is the number of open calls. With one it is the floor's depth plus the
// calls opened since: Nest(5) with 3 calls open, then one more, gives 5 + (4 - 3) = 6.
std::size_t StepAssembler::Depth() const {
  return floors_.empty() ? open_.size()
                         : floors_.back().depth + (open_.size() - floors_.back().open);
}

void StepAssembler::Nest(std::size_t depth) { floors_.push_back(Floor{depth, open_.size()}); }

// Needs an earlier Nest that is still in force, as the list must not be empty.
void StepAssembler::Unnest() { floors_.pop_back(); }

void StepAssembler::Add(sim::Record record, Observation o, std::size_t process) {
  records_.push_back(std::move(record));
  rows_.push_back(Row{std::move(o), process});
}

sim::Record StepAssembler::Event(sim::EventKind kind, const Process& p,
                                 const std::vector<std::uint32_t>& args, std::string text) const {
  sim::Record r;
  r.kind = sim::RecordKind::Event;
  r.event = kind;
  r.task = p.handle;
  r.depth = static_cast<std::uint16_t>(Depth());
  r.argCount = static_cast<std::uint8_t>(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A message is passed as window, message, wParam, lParam, so the argument at index 3 is the
    // one kept at 32 bits; the others are cut to 16.
    r.args[i] = i == 3 ? sim::Arg(sim::Dword{args[i]})
                       : sim::Arg(sim::Word{static_cast<zev::WORD>(args[i])});
  }
  r.text = std::move(text);
  return r;
}

// "enter ORDINAL ARG...".
void StepAssembler::Enter(const Report& report, const Process& p, CallMade* call) {
  const auto ordinal = static_cast<zev::WORD>(zevtask::Number32(report.words[1]));
  const trace::Signature& sig = trace::SignatureOf(ordinal);
  sim::Record r;
  r.kind = sim::RecordKind::ExportEnter;
  r.ordinal = ordinal;
  r.task = p.handle;
  r.depth = static_cast<std::uint16_t>(Depth());
  // Fits made sure of two words, so the subtraction cannot wrap. "enter 7 1 2" has 4 words and so
  // 2 arguments; more than 5 are dropped.
  r.argCount = static_cast<std::uint8_t>(std::min<std::size_t>(report.words.size() - 2, 5));
  // The first matching enter is the call the script made. Once seen is set, a nested call of the
  // same export in that process is not mistaken for it.
  const bool scripted =
      call != nullptr && !call->seen && call->process == report.process && call->ordinal == ordinal;
  for (std::size_t i = 0; i < r.argCount; ++i) {
    const std::uint32_t v = zevtask::Number32(report.words[2 + i]);
    r.args[i] = trace::ParamBytes(sig.params[i]) == 4
                    ? sim::Arg(sim::Dword{v})
                    : sim::Arg(sim::Word{static_cast<zev::WORD>(v)});
    if (scripted && call->texts.count(i) != 0) {
      // The size of the list is the index this record gets when it is pushed below, so the name,
      // scripted_ and open_ must all be set before the push.
      names_.pointers.Set(v, records_.size(), call->texts.at(i));
      named_.push_back(v);
    }
  }
  if (scripted) {
    call->seen = true;
    scripted_ = records_.size();
  }
  open_.push_back(records_.size());
  records_.push_back(r);
}

// "leave ORDINAL RESULT": closes the innermost open call of that export in
// that process.
void StepAssembler::Leave(const Report& report, const Process& p) {
  const auto ordinal = static_cast<zev::WORD>(zevtask::Number32(report.words[1]));
  // Searched from the newest, so a nested call of the same export is closed before the outer one.
  // A leave with no open enter is ignored.
  const auto it = std::find_if(open_.rbegin(), open_.rend(), [&](std::size_t i) {
    return records_[i].kind == sim::RecordKind::ExportEnter && records_[i].task == p.handle &&
           records_[i].ordinal == ordinal;
  });
  if (it == open_.rend()) {
    return;
  }
  const std::size_t enter = *it;
  // Takes out the matched call and those opened after it: with 4, 9 and 12 open, a leave of 9
  // keeps just 4. The step with next is needed because base() of a reverse iterator lies one past
  // its element.
  open_.erase(std::next(it).base(), open_.end());
  sim::Record r;
  r.kind = sim::RecordKind::ExportLeave;
  r.ordinal = ordinal;
  r.task = p.handle;
  r.depth = records_[enter].depth;
  r.enter = enter;
  r.result = zevtask::Number32(report.words[2]);
  r.resultBytes = zev::FindExport(ordinal)->resultBytes;
  r.returned = true;
  records_.push_back(r);
  if (scripted_ == enter) {
    // What it pointed to is freed, as on the simulated Windows.
    for (const std::uint32_t v : named_) {
      // The leave record is already in the list, so the names end at the index after it and still
      // hold for the leave itself.
      names_.pointers.Set(v, records_.size(), {});
    }
    named_.clear();
    scripted_.reset();
  }
}

// "input mouse|key HWND MSG WPARAM LPARAM VERDICT" or "recv HWND MSG WPARAM LPARAM HOW".
void StepAssembler::Delivery(const Report& report, const Process& p, bool moves) {
  const std::vector<std::string>& w = report.words;
  const bool input = event::kInput == w[0];
  // An input report has the device before the window, a recv report does not. The verdict or the
  // manner of arrival is then at + 4, word 6 or word 5.
  const std::size_t at = input ? 2 : 1;
  Observation o;
  o.hwnd = static_cast<zev::HWND>(zevtask::Number32(w[at]));
  o.msg = static_cast<zev::UINT>(zevtask::Number32(w[at + 1]));
  o.wParam = zevtask::Number32(w[at + 2]);
  o.lParam = zevtask::Number32(w[at + 3]);
  if (input) {
    // The calls of the hook procedure that decided: one of a move on the way
    // is left out, as the move is.
    for (const std::size_t row : hookRows_[report.process]) {
      // Must come before the return for moves below, or the calls made for a hidden move would
      // stay in view.
      rows_[row].left = IsMove(o.msg) && !moves;
    }
    hookRows_.erase(report.process);
  }
  if (IsMove(o.msg) && !moves) {
    return;  // the pointer on its way to a click
  }
  o.window = NamesAt(names_, records_.size(), false).Window(o.hwnd);
  const std::vector<std::uint32_t> message = {o.hwnd, o.msg, o.wParam, o.lParam};
  if (!input) {
    o.kind = Kind::Received;
    o.how = w[at + 4];
    sim::Record r = Event(sim::EventKind::Received, p, message, o.how);
    // The text is made before the record is moved away.
    o.shown = timeline_.Text(r);
    Add(std::move(r), o, report.process);
    return;
  }
  const bool swallowed = w[at + 4] == "swallowed";
  // Input gives two records, its arrival and the hook's verdict, but one row, for the verdict. A
  // verdict other than "swallowed" counts as passed.
  records_.push_back(
      Event(sim::EventKind::Input, p, message, w[1] == "mouse" ? "mouse" : "keyboard"));
  o.kind = swallowed ? Kind::Swallowed : Kind::Passed;
  sim::Record r =
      Event(swallowed ? sim::EventKind::Swallowed : sim::EventKind::PassedOn, p, message, {});
  o.shown = timeline_.Text(r);
  Add(std::move(r), o, report.process);
}

}  // namespace runner::wine
