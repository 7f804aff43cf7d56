// Reading TutorState where the library keeps it. The frame's headers come
// before windows.h, whose macros would rewrite their names.
#include "frame/tutor_state.h"

#include "library.h"

namespace zevtask {

std::string Library::State(std::uintptr_t address) const {
  if (GetModuleHandleA(kLibraryFile) == nullptr) {
    return {};
  }
  const auto* s = reinterpret_cast<const zev::TutorState*>(address);  // NOLINT
  unsigned permissions = 0;
  for ([[maybe_unused]] const zev::Permission& p : s->permissions) {
    ++permissions;
  }
  return Join({Hex(s->hInstLib), Hex(static_cast<std::uint16_t>(s->fUnlocked)), Hex(s->hhkMouse),
               Hex(s->hhkKeyboard), Hex(s->hwndTutor), std::to_string(permissions),
               Hex(s->msgTutor), Hex(s->wParamTutor)});
}

}  // namespace zevtask
