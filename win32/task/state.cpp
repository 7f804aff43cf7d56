// Reading TutorState where the library keeps it: the state's mapping, opened
// by its name. The frame's headers come before windows.h, whose macros would
// rewrite their names.
#include "frame/tutor_state.h"
#include "win32/platform/state_mapping.h"

#include "library.h"

namespace zevtask {

// `layout` is the one the build published (ZEVEZERU.STATE); a state of
// another layout is not read.
std::string Library::State(std::uintptr_t layout) const {
  if (GetModuleHandleA(kLibraryFile) == nullptr || layout != zev::win32::kStateBytes) {
    return {};
  }
  const zev::win32::StateMapping* view = zev::win32::OpenStateForReading();
  if (view == nullptr) {
    return {};
  }
  const zev::TutorState* s = &view->state;
  // A chain no longer than the store can hold: one written over by another
  // process may run in a circle.
  unsigned permissions = 0;
  for (auto it = s->permissions.begin();
       it != s->permissions.end() && permissions <= zev::win32::RecordStore::kBlocks; ++it) {
    ++permissions;
  }
  std::string text = Join({Hex(s->hInstLib), Hex(static_cast<std::uint16_t>(s->fUnlocked)),
                           Hex(s->hhkMouse), Hex(s->hhkKeyboard), Hex(s->hwndTutor),
                           std::to_string(permissions), Hex(s->msgTutor), Hex(s->wParamTutor)});
  zev::win32::CloseStateView(view);
  return text;
}

}  // namespace zevtask
