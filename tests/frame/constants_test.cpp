// The constants the code and the hand-written tests both take from the
// library's headers, against their values written out literally: a wrong
// value in a header would otherwise fool both at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "frame/choices.h"
#include "frame/export_table.h"
#include "frame/win_types.h"
#include "input/mouse_messages.h"

namespace {

TEST(Constants, HaveTheirWindowsValues) {
  const struct {
    std::string_view name;
    std::int64_t value;
    std::int64_t literal;
  } constants[] = {
      {"WH_KEYBOARD", zev::WH_KEYBOARD, 2},
      {"WH_MOUSE", zev::WH_MOUSE, 7},
      {"HC_ACTION", zev::HC_ACTION, 0},
      {"HC_NOREMOVE", zev::HC_NOREMOVE, 3},
      {"SW_SHOW", zev::SW_SHOW, 5},
      {"WM_MOUSEACTIVATE", zev::WM_MOUSEACTIVATE, 0x0021},
      {"WM_NCMOUSEMOVE", zev::WM_NCMOUSEMOVE, 0x00A0},
      {"WM_NCLBUTTONDOWN", zev::WM_NCLBUTTONDOWN, 0x00A1},
      {"WM_NCLBUTTONUP", zev::WM_NCLBUTTONUP, 0x00A2},
      {"WM_NCLBUTTONDBLCLK", zev::WM_NCLBUTTONDBLCLK, 0x00A3},
      {"WM_NCRBUTTONDOWN", zev::WM_NCRBUTTONDOWN, 0x00A4},
      {"WM_NCRBUTTONUP", zev::WM_NCRBUTTONUP, 0x00A5},
      {"WM_NCRBUTTONDBLCLK", zev::WM_NCRBUTTONDBLCLK, 0x00A6},
      {"WM_NCMBUTTONDOWN", zev::WM_NCMBUTTONDOWN, 0x00A7},
      {"WM_NCMBUTTONUP", zev::WM_NCMBUTTONUP, 0x00A8},
      {"WM_NCMBUTTONDBLCLK", zev::WM_NCMBUTTONDBLCLK, 0x00A9},
      {"WM_MOUSEMOVE", zev::WM_MOUSEMOVE, 0x0200},
      {"WM_LBUTTONDOWN", zev::WM_LBUTTONDOWN, 0x0201},
      {"WM_LBUTTONUP", zev::WM_LBUTTONUP, 0x0202},
      {"WM_LBUTTONDBLCLK", zev::WM_LBUTTONDBLCLK, 0x0203},
      {"WM_RBUTTONDOWN", zev::WM_RBUTTONDOWN, 0x0204},
      {"WM_RBUTTONUP", zev::WM_RBUTTONUP, 0x0205},
      {"WM_RBUTTONDBLCLK", zev::WM_RBUTTONDBLCLK, 0x0206},
      {"WM_MBUTTONDOWN", zev::WM_MBUTTONDOWN, 0x0207},
      {"WM_MBUTTONUP", zev::WM_MBUTTONUP, 0x0208},
      {"WM_MBUTTONDBLCLK", zev::WM_MBUTTONDBLCLK, 0x0209},
      {"WM_KEYDOWN", zev::WM_KEYDOWN, 0x0100},
      {"WM_KEYUP", zev::WM_KEYUP, 0x0101},
      {"MOUSEHOOKSTRUCT window offset", zev::kMouseHookStructWindowOffset, 4},
      {"local heap bytes", zev::kLocalHeapBytes, 1024},
      // The library's own choices: a change here is a change of behaviour.
      {"kLessonRefused", zev::kLessonRefused, 1},
      {"kMaxStartedLessonChars", zev::kMaxStartedLessonChars, 85},
      {"kPushFailed", zev::kPushFailed, 0},
      {"kWepReleasesPermissions", zev::kWepReleasesPermissions, 1},
  };
  for (const auto& c : constants) {
    EXPECT_EQ(c.value, c.literal) << c.name;
  }
  EXPECT_STREQ(zev::kMouseProcName, "HOOKMOUSEPROC");
  EXPECT_STREQ(zev::kKeyboardProcName, "HOOKKEYPROC");
}

// The mouse procedure's sixteen rows, in their order, with the values written
// out: the releases stand in the table and pass on, the rest are intercepted.
TEST(Constants, MouseMessageTableHasItsSixteenRows) {
  constexpr bool kIntercept = true;
  constexpr bool kPassOn = false;
  const struct {
    zev::UINT message;
    bool intercepted;
  } rows[] = {
      {0x0021, kIntercept}, {0x00A1, kIntercept}, {0x00A3, kIntercept}, {0x00A4, kIntercept},
      {0x00A6, kIntercept}, {0x00A7, kIntercept}, {0x00A9, kIntercept}, {0x0201, kIntercept},
      {0x0202, kPassOn},    {0x0203, kIntercept}, {0x0204, kIntercept}, {0x0205, kPassOn},
      {0x0206, kIntercept}, {0x0207, kIntercept}, {0x0208, kPassOn},    {0x0209, kIntercept},
  };
  ASSERT_EQ(zev::kMouseMessages.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(zev::kMouseMessages[i].message, rows[i].message) << "row " << i;
    EXPECT_EQ(zev::kMouseMessages[i].action == zev::MouseAction::Intercept, rows[i].intercepted)
        << "row " << i;
    EXPECT_EQ(zev::IsInterceptedMouseMessage(rows[i].message), rows[i].intercepted) << "row " << i;
  }
}

}  // namespace
