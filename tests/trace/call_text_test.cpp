// The one text of a call: each value written as what it is, the same text for
// every timeline except how handles are named, and a handle 0 written 0
// whatever the names.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "trace/call_text.h"
#include "trace/signatures.h"

namespace {

using sim::Service;
using trace::Arg;

// Names every handle it is asked about, in brackets around its plain text: a
// text with the brackets taken out must be the plain text.
class Bracketing : public trace::Namer {
 protected:
  std::string Name(trace::Handle /*kind*/, std::uint32_t /*value*/,
                   std::string plain) const override {
    return "[" + plain + "]";
  }
};

std::string Unbracketed(std::string text) {
  std::erase(text, '[');
  std::erase(text, ']');
  return text;
}

Arg W(zev::DWORD v) { return Arg{v, 2}; }
Arg D(zev::DWORD v) { return Arg{v, 4}; }

struct Call {
  Service service;
  std::vector<Arg> args;
  std::string text;
  std::optional<zev::INT16> hookType;
  zev::DWORD result;
  std::string expected;  // as the bracketing names write it
};

std::string Written(const Call& c, const trace::Namer& names) {
  return trace::ServiceCall(c.service, c.args, c.text, c.hookType, names) + " -> " +
         trace::ServiceResult(c.service, c.result, "", false, true, names);
}

TEST(CallText, EachArgumentAndResultOfAWindowsCallIsWrittenAsWhatItIs) {
  const Bracketing names;
  const std::vector<Call> calls = {
      // A message by its name; a BOOL in decimal.
      {Service::PostMessage,
       {W(0x24), W(0x0401), W(1), D(0)},
       "",
       {},
       1,
       "PostMessage([0x0024], WM_USER+1, 0x0001, 0x00000000) -> 1"},
      // A key message's wParam is its key.
      {Service::PostMessage,
       {W(0x24), W(zev::WM_KEYDOWN), W('A'), D(0x001E0001)},
       "",
       {},
       0,
       "PostMessage([0x0024], WM_KEYDOWN, 'A', 0x001E0001) -> 0"},
      // CallNextHookEx reads its wParam and lParam as the hook's type says.
      {Service::CallNextHookEx,
       {D(0x10000), W(0), W(zev::WM_LBUTTONUP), D(0x00370010)},
       "",
       zev::WH_MOUSE,
       0,
       "CallNextHookEx([0x00010000], HC_ACTION, WM_LBUTTONUP, [0x0037:0010]) -> 0"},
      {Service::CallNextHookEx,
       {D(0x20000), W(3), W(0x0D), D(0x001C0001)},
       "",
       zev::WH_KEYBOARD,
       0xFFFFFFFF,
       "CallNextHookEx([0x00020000], HC_NOREMOVE, VK_RETURN, 0x001C0001) -> -1"},
      // A handle that named no hook: nothing says what the values are.
      {Service::CallNextHookEx,
       {D(0), W(0xFFFF), W(0x0201), D(0x00370010)},
       "",
       std::nullopt,
       0x12345678,
       "CallNextHookEx(0, -1, 0x0201, 0x00370010) -> 0x12345678"},
      // The sent text beside its pointer; a reply at the edges of decimal.
      {Service::SendMessage,
       {W(0x28), W(0x0500), W(1), D(0x00370010)},
       "Hi",
       {},
       0xFFFF,
       "SendMessage([0x0028], WM_USER+256, 0x0001, 0x0037:0010 \"Hi\") -> 65535"},
      {Service::SendMessage,
       {W(0x28), W(0x0500), W(1), D(0)},
       "",
       {},
       0x10000,
       "SendMessage([0x0028], WM_USER+256, 0x0001, 0 \"\") -> 0x00010000"},
      {Service::SendMessage,
       {W(0x28), W(0x8000), W(1), D(0)},
       "",
       {},
       0xFFFF8000,
       "SendMessage([0x0028], 0x8000, 0x0001, 0 \"\") -> -32768"},
      {Service::SendMessage,
       {W(0x28), W(0x03FF), W(1), D(0)},
       "",
       {},
       0xFFFF7FFF,
       "SendMessage([0x0028], 0x03FF, 0x0001, 0 \"\") -> 0xFFFF7FFF"},
      // Handles, named; 0 is 0, never named.
      {Service::SetWindowsHookEx,
       {W(zev::WH_MOUSE), D(0x006F0040), W(0x66), W(0)},
       "",
       {},
       0x10000,
       "SetWindowsHookEx(WH_MOUSE, [0x006F:0040], [0x0066], 0) -> [0x00010000]"},
      {Service::SetWindowsHookEx,
       {W(4), D(0), W(0), W(0xA7)},
       "",
       {},
       0,
       "SetWindowsHookEx(4, 0, 0, [0x00A7]) -> 0"},
      {Service::GetParent, {W(0x24)}, "", {}, 0, "GetParent([0x0024]) -> 0"},
      {Service::GetProcAddress,
       {W(0x66)},
       "HOOKMOUSEPROC",
       {},
       0,
       "GetProcAddress([0x0066], \"HOOKMOUSEPROC\") -> 0"},
      // WinExec gives an instance, or an error code below 32.
      {Service::WinExec, {W(zev::SW_SHOW)}, "A", {}, 31, "WinExec(\"A\", SW_SHOW) -> 31"},
      {Service::WinExec, {W(3)}, "A", {}, 32, "WinExec(\"A\", 3) -> [0x0020]"},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Written(c, names), c.expected);
    EXPECT_EQ(Written(c, trace::PlainNames()), Unbracketed(c.expected))
        << "the plain text differs in more than the names";
  }
}

TEST(CallText, EachArgumentAndResultOfAnExportIsWrittenAsWhatItIs) {
  const Bracketing names;
  const struct {
    zev::WORD ordinal;
    std::vector<Arg> args;
    zev::DWORD result;
    std::string expected;  // as the bracketing names write it
  } calls[] = {
      {1,
       {W(0x20), W(0), W(0x0402), W(2), D(0x00010002)},
       1,
       "TUTOR_PUSHPERMISSION([0x0020], 0, WM_USER+2, 0x0002, 0x00010002) -> 1"},
      {4,
       {W(0xFFFF), W(zev::WM_NCLBUTTONDOWN), D(0x00370010)},
       0x12345678,
       "HOOKMOUSEPROC(-1, WM_NCLBUTTONDOWN, [0x0037:0010]) -> 0x12345678"},
      {10, {W(0), W('7'), D(0x00080001)}, 1, "HOOKKEYPROC(HC_ACTION, '7', 0x00080001) -> 1"},
      {10, {W(1), W(0xE5), D(0)}, 0, "HOOKKEYPROC(1, 0x00E5, 0x00000000) -> 0"},
      // The tutor's reply, or the instance of the tutor started.
      {5, {D(0x00370010)}, 1, "TUTOR_RUNLESSON([0x0037:0010]) -> 1"},
      {5, {D(0)}, 0x66, "TUTOR_RUNLESSON(0) -> [0x0066]"},
      {7, {W(0xFFFF)}, 0, "TUTOR_LOCKKEYS(-1) -> 0"},
      {trace::kEntryPoint,
       {W(0x46), W(0x47), W(0x8000), D(0x00470010)},
       1,
       "LibEntry(0x0046, 0x0047, 32768, [0x0047:0010]) -> 1"},
      {99, {W(0x20), D(0x10)}, 5, "@99(0x0020, 0x00000010) -> 0x0005"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.expected);
    for (const trace::Namer* n : {static_cast<const trace::Namer*>(&names), &trace::PlainNames()}) {
      const std::string text = trace::ExportCall(c.ordinal, c.args, false, *n) + " -> " +
                               trace::ExportResult(c.ordinal, c.result, 2, *n).value_or("");
      EXPECT_EQ(text, n == &names ? c.expected : Unbracketed(c.expected));
    }
  }
  EXPECT_EQ(trace::ExportResult(3, 0, 0, names), std::nullopt) << "TUTOR_TERMINATE returns nothing";
}

TEST(CallText, InputAndMessagesReceivedNameTheirMessageAndAKeyMessagesKey) {
  const Bracketing names;
  EXPECT_EQ(trace::InputText("keyboard", 0, zev::WM_KEYUP, 'Q', 0xC0100001, names),
            "input keyboard WM_KEYUP ('Q', 0xC0100001) for 0");
  EXPECT_EQ(trace::ReceivedText(0x20, zev::WM_SYSKEYDOWN, 0x79, 0x00790001, "input", names),
            "[0x0020] received WM_SYSKEYDOWN (VK_F10, 0x00790001) [input]");
  EXPECT_EQ(trace::ReceivedText(0x20, zev::WM_CHAR, 'a', 1, "posted", names),
            "[0x0020] received WM_CHAR (0x0061, 0x00000001) [posted]")
      << "a character is no key";
  EXPECT_EQ(trace::InputText("mouse", 0x24, zev::WM_LBUTTONDOWN, 1, 0x00050006, names),
            "input mouse WM_LBUTTONDOWN (0x0001, 0x00050006) for [0x0024]");
  EXPECT_EQ(trace::ReceivedText(0x28, 0x0402, 2, 0, "posted", names),
            "[0x0028] received WM_USER+2 (0x0002, 0x00000000) [posted]");
  EXPECT_EQ(trace::StartedText("T.EXE", zev::SW_SHOW, 0xA7, names),
            "started \"T.EXE\" show SW_SHOW as task [0x00A7]");

  // An expectation's message, with the fields it leaves open.
  using Fields = std::vector<std::optional<std::uint32_t>>;
  EXPECT_EQ(trace::MessageFields(Fields{0x20, zev::WM_KEYDOWN, 'B', std::nullopt}, names),
            "[0x0020], WM_KEYDOWN, 'B', *");
  EXPECT_EQ(trace::MessageFields(Fields{std::nullopt, 0x0401, 1, 0x10002}, names),
            "*, WM_USER+1, 0x0001, 0x00010002");
  EXPECT_EQ(trace::MessageFields(Fields{0, std::nullopt, 'B'}, names), "0, *, 0x0042")
      << "a wParam is a key only for a key message";
}

// Where pointers are 32-bit addresses (Win32), every pointer and code address
// is written whole; 0 is still 0.
TEST(CallText, FlatPointersAreWrittenWhole) {
  class Flat : public trace::Namer {
   protected:
    bool FlatPointers() const override { return true; }
  } flat;
  EXPECT_EQ(trace::ExportCall(4, std::vector<Arg>{W(0), W(zev::WM_LBUTTONDOWN), D(0x0012FE40)},
                              true, flat),
            "HOOKMOUSEPROC(HC_ACTION, WM_LBUTTONDOWN, 0x0012FE40) from Windows");
  EXPECT_EQ(trace::ExportCall(5, std::vector<Arg>{D(0)}, false, flat), "TUTOR_RUNLESSON(0)");
  EXPECT_EQ(trace::ServiceCall(Service::SendMessage,
                               std::vector<Arg>{W(0x28), W(0x0500), W(1), D(0x00B80640)}, "Hi",
                               std::nullopt, flat),
            "SendMessage(0x0028, WM_USER+256, 0x0001, 0x00B80640 \"Hi\")");
  EXPECT_EQ(trace::ServiceResult(Service::GetProcAddress, 0x10001234, "", false, true, flat),
            "0x10001234");
}

}  // namespace
