// The test flavour's side of each Windows call (seam_call.h): the fail plan
// all processes share, and the report to the program that loaded the library.
// Both are found once per process, at the first call.
#include "win32/platform/test_flavour/seam_call.h"

#include <cstdlib>
#include <string>

#include "win32/platform/win32_api.h"

namespace zev::seams {
namespace {

// Per process.
FailPlan* g_plan = nullptr;
SeamSink g_sink = nullptr;
bool g_found = false;

// The plan of this run, made by whichever process comes first; none outside
// a run of the session runner.
FailPlan* OpenPlan() {
  const char* runner = std::getenv("ZEV_RUNNER");
  if (runner == nullptr) {
    return nullptr;
  }
  const std::string name = FailPlanName(runner);
  ::HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(FailPlan), name.c_str());
  if (mapping == nullptr) {
    return nullptr;
  }
  // Kept for the life of the process, as the plan is.
  return static_cast<FailPlan*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(FailPlan)));
}

void Find() {
  if (g_found) {
    return;
  }
  g_found = true;
  g_plan = OpenPlan();
  const ::FARPROC sink = ::GetProcAddress(::GetModuleHandleA(nullptr), kSeamSinkName);
  g_sink = reinterpret_cast<SeamSink>(reinterpret_cast<void*>(sink));
}

}  // namespace

SeamCall::SeamCall(sim::Service service, std::initializer_list<ReportArg> args,
                   const char* text) noexcept
    : service_(service) {
  Find();
  failed_ = sim::CanFail(service) && g_plan != nullptr && CountCall(*g_plan, service);
  if (g_sink == nullptr) {
    return;
  }
  SeamReport report{};
  report.phase = SeamReport::Phase::Call;
  report.service = service;
  for (const ReportArg a : args) {
    if (report.argCount < 4) {
      report.args[report.argCount++] = a;
    }
  }
  // A text the caller gave may lie where nothing is mapped; it is reported
  // as none then, and the call goes on to meet that as it will.
  constexpr ::UINT_PTR kTextBytes = 0xFFFF;
  report.text = text != nullptr && ::IsBadStringPtrA(text, kTextBytes) == FALSE ? text : nullptr;
  report.failed = failed_ ? 1 : 0;
  g_sink(&report);
}

void SeamCall::Report(std::uint32_t result) noexcept {
  if (g_sink == nullptr) {
    return;
  }
  SeamReport report{};
  report.phase = SeamReport::Phase::Return;
  report.service = service_;
  report.output = output_;
  report.result = result;
  report.failed = failed_ ? 1 : 0;
  g_sink(&report);
}

}  // namespace zev::seams
