/*
 * Turns the library's reports of its Windows calls into event lines for the runner, and edits the
 * fail plan those calls consult. ZevSeamReport is called by the library at each start and return
 * of a service and writes through the link that ReportSeamsTo stored. Fail and Clear change the
 * plan in shared memory, so a rule set in one process holds for the others of the run.
 */
#include "seams.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "runner/wine/protocol.h"
#include "win32/platform/test_flavour/seam_report.h"

namespace zevtask {
namespace {

using zev::seams::FailPlan;
using zev::seams::FailRule;
using zev::seams::SeamReport;

// Borrowed, not owned: the objects behind both pointers must outlive the last report.
Link* g_link = nullptr;
const Library* g_library = nullptr;

std::string_view NameOf(sim::Service service) { return sim::ServiceName(service); }

std::optional<sim::Service> ServiceNamed(std::string_view name) {
  const auto& names = sim::kServiceNames;
  const auto* it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) {
    return std::nullopt;
  }
  // The position in the name table is the enum value, so both must keep the same order; Clear
  // indexes the plan's slots the same way.
  return static_cast<sim::Service>(it - names.begin());
}

std::string TextWord(const char* text) { return text == nullptr ? "-" : ToHex(text); }

// The plan of this run, made by the first process that needs it and kept.
FailPlan* Plan() {
  // The outcome is kept even when it is null: a process that fails here once doesn't try again.
  static FailPlan* plan = []() -> FailPlan* {
    const char* runner = std::getenv(kRunnerAddress);
    if (runner == nullptr) {
      return nullptr;
    }
    const std::string name = zev::seams::FailPlanName(runner);
    // Backed by the paging file. The name comes from the runner's address, so a second process
    // with the same address opens the existing mapping.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(FailPlan), name.c_str());
    if (mapping == nullptr) {
      return nullptr;
    }
    return static_cast<FailPlan*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(FailPlan)));
  }();
  return plan;
}

}  // namespace

void ReportSeamsTo(Link& link) { g_link = &link; }

void ShowFarPointersOf(const Library& library) { g_library = &library; }

bool Fail(std::string_view service, std::string_view rule, std::string_view n) {
  const std::optional<sim::Service> s = ServiceNamed(service);
  const std::optional<std::uint64_t> count = Number(n);
  FailPlan* plan = Plan();
  // Everything is checked before the plan is touched, so a refused command changes nothing. N
  // counts from 1.
  if (!s || !sim::CanFail(*s) || !count || *count == 0 || plan == nullptr ||
      (rule != command::kOnce && rule != command::kFrom)) {
    return false;
  }
  zev::seams::SetRule(*plan, *s, rule == command::kOnce ? FailRule::Once : FailRule::From,
                      static_cast<std::uint32_t>(*count));
  return true;
}

bool Clear(std::string_view service) {
  FailPlan* plan = Plan();
  if (plan == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < sim::kServiceCount; ++i) {
    if (service == command::kAll || service == sim::kServiceNames[i]) {
      plan->slots[i].rule.store(static_cast<std::uint32_t>(FailRule::None));
    }
  }
  // An unknown name matched no slot above and gives false.
  return service == command::kAll || ServiceNamed(service).has_value();
}

}  // namespace zevtask

// What the test flavour of the library calls at each start and return of a
// Windows service.
extern "C" __declspec(dllexport) void ZevSeamReport(const zev::seams::SeamReport* report) {
  using zev::seams::SeamReport;
  using zevtask::Hex;
  // Reports that come before ReportSeamsTo are dropped.
  if (zevtask::g_link == nullptr || report == nullptr) {
    return;
  }
  const std::string_view name = zevtask::NameOf(report->service);
  if (report->phase == SeamReport::Phase::Call) {
    std::string line =
        zevtask::Line(zevtask::event::kService, {name, report->failed != 0 ? "1" : "0"});
    for (std::uint32_t i = 0; i < report->argCount && i < 4; ++i) {
      const bool wide = report->args[i].bytes == 4;
      const std::uint32_t v = report->args[i].value;
      // A 2-byte argument of 0x6C becomes " w:0x6C"; only 4-byte ones go through FarOf.
      line.append(wide ? " l:" : " w:")
          .append(Hex(wide && zevtask::g_library != nullptr ? zevtask::g_library->FarOf(v) : v));
    }
    zevtask::g_link->Event(line.append(" ").append(zevtask::TextWord(report->text)));
    return;
  }
  zevtask::g_link->Event(zevtask::Line(
      zevtask::event::kServed, {name, Hex(report->result), zevtask::TextWord(report->output)}));
}
