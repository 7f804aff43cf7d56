// The library's algorithms in their most literal form, for comparison: the
// stack shifts every record one node along on each push and pop, with
// recursive PushDown, PullUp and Count; the pop counts the stack before and
// after; the mouse procedure searches its sixteen-row table row by row.
//
// It reaches Windows through the same services as the library
// (frame/windows_services.h), so on one platform the two differ only in their
// own work. It keeps its own state and assumes that every allocation succeeds
// (it aborts otherwise): it is measured, never tested.
#pragma once

#include <cstddef>

#include "frame/win_types.h"

namespace literal {

using zev::BOOL;
using zev::HHOOK;
using zev::HINSTANCE;
using zev::HWND;
using zev::INT16;
using zev::LPARAM;
using zev::LPSTR;
using zev::LRESULT;
using zev::UINT;
using zev::WORD;
using zev::WPARAM;

struct Permission {
  HWND hwndWatch;
  HWND hwndNotify;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

struct PermissionNode {
  Permission* perm = nullptr;
  PermissionNode* next = nullptr;
};

struct TutorState {
  HINSTANCE hInstLib = 0;
  BOOL fUnlocked = 0;
  HHOOK hhkMouse = 0;
  HHOOK hhkKeyboard = 0;
  HWND hwndTutor = 0;
  PermissionNode permissions;
  UINT msgTutor = 0;
  WPARAM wParamTutor = 0;
};

extern TutorState g_state;

// The stack.
void Push(Permission* record);
void PushDown(PermissionNode& node);
Permission* Pop();
void PullUp(PermissionNode& node);
WORD Count(const PermissionNode& node);

// The exports and the lookup.
BOOL TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL TUTOR_POPPERMISSION();
void TUTOR_TERMINATE();
void TUTOR_INITIALIZE(HWND hwndTutor, UINT msg, WPARAM wParam);
UINT TUTOR_RUNLESSON(LPSTR lpszLesson);
BOOL TUTOR_LOCKKEYS(BOOL fLock);
LRESULT HOOKMOUSEPROC(INT16 code, WPARAM wParam, LPARAM lParam);
LRESULT HOOKKEYPROC(INT16 code, WPARAM wParam, LPARAM lParam);
BOOL NotifyIfWatched(HWND window);
void ReplaceChar(char* text, char from, char to);

// For setting up measurements: a fresh state with instance `hInst`; and the
// chain as `count` pushes of `record`'s values would leave it, built in
// linear time; and giving every record and node back without popping.
void Load(HINSTANCE hInst);
void BuildStack(std::size_t count, const Permission& record);
void DiscardStack();

}  // namespace literal
