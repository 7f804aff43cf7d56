// The Windows 3.1 types and constants the library uses, at their 16-bit widths.
//
// The widths are part of the library's interface: handles, messages and wParam
// values are 16 bits, lParam, results and hook handles 32, pointers into a
// caller's memory are 32-bit far pointers (selector in the high word, offset in
// the low word). A platform whose callers hand over 64-bit addresses
// (ZEV_WIDE_ADDRESSES) makes the far pointer and a hook's lParam hold them
// whole; nothing else changes width. Everything here is checked at compile
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef ZEV_WIDE_ADDRESSES
#define ZEV_WIDE_ADDRESSES 0
#endif

namespace zev {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using INT16 = std::int16_t;  // `int` of a 16-bit compiler

using HWND = std::uint16_t;
using HINSTANCE = std::uint16_t;
using HTASK = std::uint16_t;
using UINT = std::uint16_t;
using WPARAM = std::uint16_t;
using BOOL = std::int16_t;  // results are exactly 0 or 1
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using HHOOK = std::uint32_t;

// A far pointer as the caller passed it: 32 bits, or the caller's whole address
// where addresses are wider. Only the platform turns it into memory (see
// ResolveFar in windows_services.h).
#if ZEV_WIDE_ADDRESSES
using FARPTR = std::uint64_t;
#else
using FARPTR = std::uint32_t;
#endif
using LPSTR = FARPTR;
using FARPROC = FARPTR;

// An lParam that carries an address, so that where addresses are wider it
// keeps their width: the one a hook procedure is called with and passes on
// (the address of the hook's record), and the lesson request's (the text's
// far pointer). A permission's lParam stays an LPARAM of 32 bits.
#if ZEV_WIDE_ADDRESSES
using HOOKPARAM = std::int64_t;
#else
using HOOKPARAM = LPARAM;
#endif

constexpr WORD SelectorOf(FARPTR p) { return static_cast<WORD>(p >> 16U); }
constexpr WORD OffsetOf(FARPTR p) { return static_cast<WORD>(p & 0xFFFFU); }
constexpr FARPTR MakeFarPtr(WORD selector, WORD offset) {
  return (static_cast<FARPTR>(selector) << 16U) | offset;
}

// Hook types and codes.
constexpr INT16 WH_KEYBOARD = 2;
constexpr INT16 WH_MOUSE = 7;
constexpr INT16 HC_ACTION = 0;
constexpr INT16 HC_NOREMOVE = 3;

// Show command for a started program.
constexpr UINT SW_SHOW = 5;

// The mouse messages the mouse hook procedure knows about.
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_NCMBUTTONUP = 0x00A8;
constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;

// Keyboard messages, for the platforms that deliver keystrokes.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;  // F10, and keys with ALT held
constexpr UINT WM_SYSKEYUP = 0x0105;

// The 16-bit MOUSEHOOKSTRUCT as a 16-bit program lays it out in its memory.
// The library reads only `hwnd` (through MouseHookWindow).
struct MOUSEHOOKSTRUCT16 {
  std::int16_t x;
  std::int16_t y;
  HWND hwnd;
  UINT wHitTestCode;
  DWORD dwExtraInfo;
};
constexpr WORD kMouseHookStructWindowOffset = 4;

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4);
static_assert(sizeof(HWND) == 2 && sizeof(HINSTANCE) == 2 && sizeof(HTASK) == 2);
static_assert(sizeof(UINT) == 2 && sizeof(WPARAM) == 2 && sizeof(BOOL) == 2);
static_assert(sizeof(INT16) == 2);
static_assert(sizeof(LPARAM) == 4 && sizeof(LRESULT) == 4 && sizeof(HHOOK) == 4);
static_assert(sizeof(LPSTR) == (ZEV_WIDE_ADDRESSES ? 8 : 4) && sizeof(FARPROC) == sizeof(LPSTR));
static_assert(sizeof(HOOKPARAM) == sizeof(LPSTR));
static_assert(sizeof(MOUSEHOOKSTRUCT16) == 12);
static_assert(offsetof(MOUSEHOOKSTRUCT16, hwnd) == kMouseHookStructWindowOffset);

}  // namespace zev
