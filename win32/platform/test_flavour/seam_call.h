// One call of a Windows service by the library, as each service in
// windows_services.cpp and processes.cpp opens it:
//
//   seams::SeamCall call(Service::PostMessage, {W(hwnd), W(msg), W(wParam), D(lParam)});
//   if (call.Fails()) {
//     return call.Return<BOOL>(0);
//   }
//   ...
//   return call.Return(result);
//
// In the test flavour (ZEV_TEST_FLAVOUR) the call is counted against the fail
// plan and reported to the program that loaded the library (seam_report.h).
// In the shipped library it is nothing: it never fails, and Return hands its
// value back; nothing of the test flavour is linked in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "simulated/services.h"
#include "win32/platform/test_flavour/seam_report.h"

namespace zev::seams {

#if ZEV_TEST_FLAVOUR

class SeamCall {
 public:
  // `text`: the call's NUL-terminated text argument, or nullptr.
  SeamCall(sim::Service service, std::initializer_list<ReportArg> args,
           const char* text = nullptr) noexcept;
  SeamCall(const SeamCall&) = delete;
  SeamCall& operator=(const SeamCall&) = delete;
  ~SeamCall() = default;

  bool Fails() const noexcept { return failed_; }
  // The text the call produced, reported with its result.
  void Output(const char* text) noexcept { output_ = text; }

  template <typename T>
  T Return(T result) noexcept {
    if constexpr (std::is_pointer_v<T>) {
      Report(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result)));
    } else {
      Report(static_cast<std::uint32_t>(result));
    }
    return result;
  }

 private:
  void Report(std::uint32_t result) noexcept;

  sim::Service service_;
  const char* output_ = nullptr;
  bool failed_ = false;
};

#else

class SeamCall {
 public:
  SeamCall(sim::Service /*service*/, std::initializer_list<ReportArg> /*args*/,
           const char* /*text*/ = nullptr) noexcept {}
  SeamCall(const SeamCall&) = delete;
  SeamCall& operator=(const SeamCall&) = delete;
  ~SeamCall() = default;

  static constexpr bool Fails() noexcept { return false; }
  void Output(const char* /*text*/) noexcept {}
  template <typename T>
  T Return(T result) noexcept {
    return result;
  }
};

#endif

}  // namespace zev::seams
