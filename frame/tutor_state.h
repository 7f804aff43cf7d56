// The one module-wide state record. Every caller of the library, and both hook
// procedures, read and write this one instance.
#pragma once

#include "frame/win_types.h"
#include "permissions/permission_stack.h"

namespace zev {

struct TutorState {
  HINSTANCE hInstLib;
  BOOL fUnlocked;  // 0: interception active; only ever 0 or 1
  HHOOK hhkMouse;
  HHOOK hhkKeyboard;
  HWND hwndTutor;
  PermissionStack permissions;
  UINT msgTutor;
  WPARAM wParamTutor;
  WatchIndex watched;  // the newest record for each watched window, kept by push and pop
};

// Where a platform needs the state in memory that every process shares, it
// defines ZEV_SHARED_DATA to the attribute that puts it there.
#ifndef ZEV_SHARED_DATA
#define ZEV_SHARED_DATA
#endif

extern TutorState g_state;

static_assert(sizeof(TutorState::hInstLib) == 2 && sizeof(TutorState::fUnlocked) == 2);
static_assert(sizeof(TutorState::hhkMouse) == 4 && sizeof(TutorState::hhkKeyboard) == 4);
static_assert(sizeof(TutorState::hwndTutor) == 2);
static_assert(sizeof(TutorState::msgTutor) == 2 && sizeof(TutorState::wParamTutor) == 2);
static_assert(offsetof(TutorState, hInstLib) < offsetof(TutorState, fUnlocked) &&
                  offsetof(TutorState, fUnlocked) < offsetof(TutorState, hhkMouse) &&
                  offsetof(TutorState, hhkMouse) < offsetof(TutorState, hhkKeyboard) &&
                  offsetof(TutorState, hhkKeyboard) < offsetof(TutorState, hwndTutor) &&
                  offsetof(TutorState, hwndTutor) < offsetof(TutorState, permissions) &&
                  offsetof(TutorState, permissions) < offsetof(TutorState, msgTutor) &&
                  offsetof(TutorState, msgTutor) < offsetof(TutorState, wParamTutor) &&
                  offsetof(TutorState, wParamTutor) < offsetof(TutorState, watched),
              "fields in their documented order, the index after them");

}  // namespace zev
