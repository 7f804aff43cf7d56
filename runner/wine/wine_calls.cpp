// The library's own Windows calls, as the test flavour of ZEVEZERU.DLL reports
// them through the task programs (win32/task/seams.h): a record of the
// service when it starts, nested under the export call it happened in, and
// its result when it returns. What the calls return names things for the
// rest of the run: the procedures GetProcAddress found, the hooks
// SetWindowsHookEx installed.
#include <algorithm>

#include "runner/script/call_checks.h"
#include "runner/wine/protocol.h"
#include "runner/wine/step_reports.h"
#include "runner/wine/wine_session.h"
#include "trace/service_signatures.h"

namespace runner::wine {
namespace {

using Kind = Observation::Kind;

}  // namespace

// "service NAME FAILED w:ARG|l:ARG... TEXT".
void StepAssembler::Service(const Report& report, const Process& p) {
  const std::vector<std::string>& w = report.words;
  const auto& names = sim::kServiceNames;
  const auto* named = std::find(names.begin(), names.end(), w[1]);
  if (named == names.end()) {
    return;
  }
  sim::Record r;
  r.kind = sim::RecordKind::Service;
  r.service = static_cast<sim::Service>(named - names.begin());
  r.task = p.handle;
  r.depth = static_cast<std::uint16_t>(Depth());
  r.failed = w[2] == "1";
  for (std::size_t i = 3; i + 1 < w.size() && r.argCount < r.args.size(); ++i) {
    const std::uint32_t v = zevtask::Number32(std::string_view(w[i]).substr(2));
    r.args[r.argCount++] = w[i].rfind("l:", 0) == 0
                               ? sim::Arg(sim::Dword{v})
                               : sim::Arg(sim::Word{static_cast<zev::WORD>(v)});
  }
  if (w.back() != "-") {
    r.text = zevtask::FromHex(w.back()).value_or("");
  }
  if (r.service == sim::Service::CallNextHookEx && r.argCount > 0) {
    r.hookType = HookTypeNamed(names_, r.args[0].value);
  }
  Observation o;
  o.kind = Kind::Call;
  const bool inExport = std::any_of(open_.begin(), open_.end(), [&](std::size_t i) {
    return records_[i].kind == sim::RecordKind::ExportEnter && records_[i].task == p.handle;
  });
  if (!inExport) {
    hookRows_[report.process].push_back(rows_.size());
  }
  open_.push_back(records_.size());
  rows_.push_back(Row{o, report.process, records_.size()});
  records_.push_back(std::move(r));
}

// "served NAME RESULT OUTPUT": the result of the innermost call of that
// service in that process.
void StepAssembler::Served(const Report& report, const Process& p) {
  const std::vector<std::string>& w = report.words;
  const auto it = std::find_if(open_.rbegin(), open_.rend(), [&](std::size_t i) {
    return records_[i].kind == sim::RecordKind::Service && records_[i].task == p.handle &&
           sim::ServiceName(records_[i].service) == w[1];
  });
  if (it == open_.rend()) {
    return;
  }
  const std::size_t at = *it;
  open_.erase(std::next(it).base(), open_.end());
  sim::Record& r = records_[at];
  r.result = zevtask::Number32(w[2]);
  r.returned = true;
  if (w[3] != "-") {
    r.output = zevtask::FromHex(w[3]).value_or("");
  }
  if (r.result == 0 || r.failed) {
    return;
  }
  if (r.service == sim::Service::GetProcAddress) {
    names_.procedures.Set(r.result, at, r.text);
  } else if (r.service == sim::Service::SetWindowsHookEx) {
    names_.hooks.Set(r.result, at, std::string(HookName(static_cast<zev::INT16>(r.args[0].value))));
  }
}

void WineSession::NoteWin32Calls(std::size_t from) {
  for (std::size_t i = from; i < records_.size(); ++i) {
    const sim::Record& r = records_[i];
    const std::string_view win32 = trace::SignatureOf(r.service).win32;
    if (r.kind != sim::RecordKind::Service || win32.empty() || !noted_.insert(r.service).second) {
      continue;
    }
    timeline_.Note(i, r.depth + topOffset_,
                   std::string(sim::ServiceName(r.service)) + " on Win32: " + std::string(win32));
  }
}

// The plan is every process's, so any task program that answers sets it;
// before the first task starts, that one does.
std::string WineSession::Do(const Fault& s) {
  std::string command;
  if (!s.service || s.rule == Fault::Rule::Clear) {
    command = zevtask::Line(zevtask::command::kClear,
                            {s.service ? sim::ServiceName(*s.service) : zevtask::command::kAll});
  } else {
    const bool from = s.rule == Fault::Rule::From || s.rule == Fault::Rule::Always;
    const std::uint64_t n = s.rule == Fault::Rule::Next || s.rule == Fault::Rule::Always ? 1 : s.n;
    command = zevtask::Line(
        zevtask::command::kFail,
        {sim::ServiceName(*s.service), from ? zevtask::command::kFrom : zevtask::command::kOnce,
         std::to_string(n)});
  }
  planned_.push_back(command);
  if (!processes_.Answering().empty()) {
    SetPlan(AnyTask());
  }
  return {};
}

void WineSession::SetPlan(std::size_t process) {
  for (const std::string& command : planned_) {
    if (processes_.Ask(process, command) != std::vector<std::string>{"1"}) {
      throw StepError(
          "the task program could not set the plan of failing services: is the "
          "test flavour of ZEVEZERU.DLL built (win32-test)?");
    }
  }
  planned_.clear();
}

}  // namespace runner::wine
