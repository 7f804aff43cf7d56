// The mouse messages HOOKMOUSEPROC knows, and what it does with each.
#pragma once

#include <array>
#include <cstddef>

#include "frame/win_types.h"

namespace zev {

enum class MouseAction : std::uint8_t { PassOn, Intercept };

struct MouseMessageRow {
  UINT message;
  MouseAction action;
};

// Presses, double-clicks and activation are intercepted; the client-area
// releases stand here to say that they pass on. Every message not in the
// table passes on as well.
inline constexpr std::array<MouseMessageRow, 16> kMouseMessages = {{
    {WM_MOUSEACTIVATE, MouseAction::Intercept},
    {WM_NCLBUTTONDOWN, MouseAction::Intercept},
    {WM_NCLBUTTONDBLCLK, MouseAction::Intercept},
    {WM_NCRBUTTONDOWN, MouseAction::Intercept},
    {WM_NCRBUTTONDBLCLK, MouseAction::Intercept},
    {WM_NCMBUTTONDOWN, MouseAction::Intercept},
    {WM_NCMBUTTONDBLCLK, MouseAction::Intercept},
    {WM_LBUTTONDOWN, MouseAction::Intercept},
    {WM_LBUTTONUP, MouseAction::PassOn},
    {WM_LBUTTONDBLCLK, MouseAction::Intercept},
    {WM_RBUTTONDOWN, MouseAction::Intercept},
    {WM_RBUTTONUP, MouseAction::PassOn},
    {WM_RBUTTONDBLCLK, MouseAction::Intercept},
    {WM_MBUTTONDOWN, MouseAction::Intercept},
    {WM_MBUTTONUP, MouseAction::PassOn},
    {WM_MBUTTONDBLCLK, MouseAction::Intercept},
}};

namespace detail {

constexpr std::size_t kMouseMessageLimit = [] {
  std::size_t limit = 0;
  for (const MouseMessageRow& row : kMouseMessages) {
    limit = row.message >= limit ? row.message + 1U : limit;
  }
  return limit;
}();

// One bit per message number below the limit, set for intercepted rows.
inline constexpr auto kInterceptBits = [] {
  std::array<std::uint8_t, (kMouseMessageLimit + 7) / 8> bits{};
  for (const MouseMessageRow& row : kMouseMessages) {
    if (row.action == MouseAction::Intercept) {
      bits[row.message / 8U] =
          static_cast<std::uint8_t>(bits[row.message / 8U] | (1U << (row.message % 8U)));
    }
  }
  return bits;
}();

}  // namespace detail

// Constant time: one bound check and one bit test.
constexpr bool IsInterceptedMouseMessage(UINT message) {
  return message < detail::kMouseMessageLimit &&
         ((detail::kInterceptBits[message / 8U] >> (message % 8U)) & 1U) != 0;
}

static_assert(IsInterceptedMouseMessage(WM_LBUTTONDOWN) &&
              !IsInterceptedMouseMessage(WM_LBUTTONUP));
static_assert(!IsInterceptedMouseMessage(WM_MOUSEMOVE) && !IsInterceptedMouseMessage(0xFFFF));

}  // namespace zev
