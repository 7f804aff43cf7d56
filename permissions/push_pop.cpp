// TUTOR_PUSHPERMISSION and TUTOR_POPPERMISSION, and the hooks they keep.
#include "frame/export_table.h"
#include "frame/exports.h"
#include "frame/sections.h"
#include "frame/sync.h"
#include "frame/tutor_state.h"
#include "frame/windows_services.h"
#include "permissions/hooks.h"

namespace zev {
namespace {

// The handles are read by the hook procedures as they pass on, in whatever
// process takes input, so they are written whole.
void InstallHook(HHOOK& handle, INT16 type, const char* procName) {
  if (handle != 0) {
    return;
  }
  const FARPROC proc = win::GetProcAddress(g_state.hInstLib, procName);
  WriteWhole(handle, win::SetWindowsHookEx(type, proc, g_state.hInstLib, 0));
}

void RemoveHook(HHOOK& handle) {
  if (handle == 0) {
    return;
  }
  win::UnhookWindowsHookEx(handle);
  WriteWhole(handle, HHOOK{0});
}

BOOL PushPermission(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam, LPARAM lParam) {
  InstallMissingHooks();

  auto* record = new (std::nothrow) Permission;
  if (record != nullptr) {
    sync::Wrote(record, sizeof(Permission));
    record->hwndWatch = hwndWatch;
    record->hwndNotify = hwndNotify;
    record->msg = msg;
    record->wParam = wParam;
    record->lParam = lParam;
    if (g_state.permissions.Push(record, g_state.watched)) {
      return 1;
    }
    delete record;
  }
  if (g_state.permissions.Empty()) {
    RemoveHooks();
  }
  return kPushFailed;
}

}  // namespace

void InstallMissingHooks() {
  InstallHook(g_state.hhkMouse, WH_MOUSE, kMouseProcName);
  InstallHook(g_state.hhkKeyboard, WH_KEYBOARD, kKeyboardProcName);
}

void RemoveHooks() {
  RemoveHook(g_state.hhkMouse);
  RemoveHook(g_state.hhkKeyboard);
}

BOOL PopPermission() {
  if (g_state.permissions.Empty()) {
    return 0;
  }
  delete g_state.permissions.Pop(g_state.watched);
  if (g_state.permissions.Empty()) {
    RemoveHooks();
  }
  return 1;
}

void PopAllPermissions() {
  while (PopPermission() != 0) {
  }
}

void ReleaseAllPermissions() {
  PopAllPermissions();
  RemoveHooks();
}

// ---- TUTOR_PUSHPERMISSION (@1) -------------------------------------------
// Returns 1 once the record is on the stack. When the record or its node
// cannot be allocated it returns kPushFailed with the stack as before, and an
// empty stack keeps no hook.
BOOL TUTOR_PUSHPERMISSION(HWND hwndWatch, HWND hwndNotify, UINT msg, WPARAM wParam, LPARAM lParam) {
  const WriterSection writing;
  if (!writing.Held()) [[unlikely]] {
    return kPushFailed;
  }
  return PushPermission(hwndWatch, hwndNotify, msg, wParam, lParam);
}

// ---- TUTOR_POPPERMISSION (@2) --------------------------------------------
BOOL TUTOR_POPPERMISSION() {
  const WriterSection writing;
  if (!writing.Held()) [[unlikely]] {
    return 0;
  }
  return PopPermission();
}

}  // namespace zev
