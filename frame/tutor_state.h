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

// Where the state lies. A platform whose processes share it in memory that
// each maps at run time (ZEV_STATE_MAPPED) defines g_state as this process's
// view of it, set before the library's first use; elsewhere it is one object
// of the library's data (frame/library.cpp).
#if ZEV_STATE_MAPPED
extern TutorState& g_state;
#else
extern TutorState g_state;
#endif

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
