// The module loader, for the one library the system knows: ZEVEZERU.
//
// LoadLibrary gives the library a new instance handle and code and data
// segments, builds its resident and non-resident name tables and its entry
// table from the export table, and runs its entry point in the loading task;
// an entry point that returns 0 refuses the load and nothing stays loaded.
// Each further load counts one more use; FreeLibrary at the last use calls WEP
// through the call convention and unloads. The loader hands the library a data
// segment whose uninitialised part holds leftovers (0xCC bytes), as fresh
// memory may: the entry point is what makes a later load start from zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/export_table.h"
#include "frame/win_types.h"
#include "simulated/callconv.h"

namespace sim {

class Task;

// LoadLibrary results below 32.
inline constexpr zev::HINSTANCE kLoadOutOfMemory = 0;  // the entry point refused the load
inline constexpr zev::HINSTANCE kLoadFileNotFound = 2;

// WEP's exit type when a library is freed.
inline constexpr WORD kWepFreeDll = 0;

struct NameEntry {
  std::string name;
  WORD ordinal;  // 0 for the module name, the first resident entry
};

struct Library {
  std::string name;
  zev::HINSTANCE instance = 0;
  WORD codeSelector = 0;
  WORD dataSelector = 0;
  unsigned usage = 0;
  std::vector<NameEntry> residentNames;
  std::vector<NameEntry> nonResidentNames;

  static constexpr WORD kEntryBytes = 0x10;
  // The address of an export: ordinal * 0x10 in the code segment.
  FARPROC EntryAddress(WORD ordinal) const;
  // The export a far address names, if any.
  const zev::ExportEntry* ExportAt(FARPROC address) const;
  // Either name table, without regard to case; 0 when not found.
  WORD OrdinalOf(std::string_view wanted) const;
};

class Loader {
 public:
  // An instance handle (>= 32), or kLoadFileNotFound for an unknown module,
  // or kLoadOutOfMemory when the entry point refused the load. The entry
  // point gets the local heap size of the module's header; `heapBytes` loads
  // the module as if its header asked for another.
  zev::HINSTANCE LoadLibrary(Task& by, std::string_view name,
                             WORD heapBytes = zev::kLocalHeapBytes);
  // Counts one use off; at the last calls WEP(kWepFreeDll) in `by` and
  // unloads. false when `instance` names no loaded library.
  bool FreeLibrary(Task& by, zev::HINSTANCE instance);

  const Library* Loaded() const { return loaded_ ? &*loaded_ : nullptr; }
  const Library* Find(zev::HINSTANCE instance) const;
  const Library* FindByAddress(FARPROC address) const;

  FARPROC GetProcAddress(zev::HINSTANCE instance, std::string_view name) const;
  FARPROC GetProcAddress(zev::HINSTANCE instance, WORD ordinal) const;

 private:
  std::optional<Library> loaded_;
};

}  // namespace sim
