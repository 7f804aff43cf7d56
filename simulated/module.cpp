/*
 * Loads, shares and unloads the one library, and translates between its export names, ordinals and
 * far addresses. LoadLibrary builds a Library in a local variable and moves it into loaded_ only
 * once the entry point has accepted. From then on the lookups answer from loaded_, which stays
 * empty after a refused load. Both segments belong to the instance handle, so a single
 * FreeAllOwnedBy releases them on refusal and at the last FreeLibrary.
 */
#include "simulated/module.h"

#include <cstring>

#include "frame/tutor_state.h"
#include "simulated/system.h"

namespace sim {
namespace {

constexpr std::string_view kFileSuffix = ".DLL";
constexpr std::size_t kLibraryDataBytes = 0x1000;  // data, then the local heap
constexpr WORD kCommandLineOffset = 0x0010;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) {
      return false;
    }
  }
  return true;
}

// A suffix is cut only when something stands before it, so a bare ".dll" stays whole. Directories
// are not cut, so a full path does not match.
bool NamesTheLibrary(std::string_view name) {
  if (name.size() > kFileSuffix.size() &&
      SameName(name.substr(name.size() - kFileSuffix.size()), kFileSuffix)) {
    name.remove_suffix(kFileSuffix.size());
  }
  return SameName(name, zev::kModuleName);
}

// Fresh memory is not zero: the entry point must make it so.
void FillWithLeftovers(zev::TutorState& state) {
  static_assert(std::is_trivially_copyable_v<zev::TutorState>);
  std::memset(static_cast<void*>(&state), 0xCC, sizeof state);
}

}  // namespace

FARPROC Library::EntryAddress(WORD ordinal) const {
  if (zev::FindExport(ordinal) == nullptr) {
    return 0;
  }
  return zev::MakeFarPtr(codeSelector, static_cast<WORD>(ordinal * kEntryBytes));
}

// Only a check: nothing is set aside in the segment. IsLive is asked first, so the owner is looked
// up only for a live segment.
zev::BOOL System::LocalInit(WORD dataSegment, WORD heapBytes) {
  const bool librarySegment =
      memory_.IsLive(dataSegment) && memory_.OwnerOf(dataSegment).kind == OwnerKind::Library;
  return librarySegment && heapBytes <= memory_.SegmentSize(dataSegment) ? 1 : 0;
}

// The reverse of EntryAddress. Offset 0x0030 gives ordinal 3, while 0x0035 lies inside an entry
// and gives null.
const zev::ExportEntry* Library::ExportAt(FARPROC address) const {
  const WORD offset = zev::OffsetOf(address);
  if (zev::SelectorOf(address) != codeSelector || offset % kEntryBytes != 0) {
    return nullptr;
  }
  return zev::FindExport(static_cast<WORD>(offset / kEntryBytes));
}

// Resident names are searched first and the first match wins. The module's own name is stored with
// ordinal 0, so looking it up gives the same answer as a name that is not found.
WORD Library::OrdinalOf(std::string_view wanted) const {
  for (const std::vector<NameEntry>* table : {&residentNames, &nonResidentNames}) {
    for (const NameEntry& entry : *table) {
      if (SameName(entry.name, wanted)) {
        return entry.ordinal;
      }
    }
  }
  return 0;
}

zev::HINSTANCE Loader::LoadLibrary(Task& by, std::string_view name, WORD heapBytes) {
  if (!NamesTheLibrary(name)) {
    return kLoadFileNotFound;
  }
  // A further load neither runs the entry point nor looks at `heapBytes`; the library's state
  // stays as it is.
  if (loaded_) {
    ++loaded_->usage;
    return loaded_->instance;
  }
  System& sys = System::Get();
  Memory& memory = sys.memory();

  Library lib;
  lib.name = std::string(zev::kModuleName);
  // The handle is derived from the data selector (0x0017 gives 0x0016), so the segment must exist
  // before its owner can be named. It starts under owner 0 and is handed over below; without that,
  // FreeAllOwnedBy would miss it.
  lib.dataSelector = memory.AllocSegment({OwnerKind::Library, 0}, kLibraryDataBytes);
  lib.instance = static_cast<zev::HINSTANCE>(lib.dataSelector - 1);
  const Owner owner{OwnerKind::Library, lib.instance};
  memory.SetOwner(lib.dataSelector, owner);
  // One entry more than there are exports, because offsets are ordinal * 0x10 and ordinal 0 takes
  // the first slot. Ten exports give 0xB0 bytes, and ordinal 10 at 0xA0 still fits.
  lib.codeSelector = memory.AllocSegment(owner, (zev::kExports.size() + 1) * Library::kEntryBytes);
  lib.residentNames.push_back({lib.name, 0});
  for (const zev::ExportEntry& e : zev::kExports) {
    std::vector<NameEntry>& table =
        e.table == zev::NameTable::Resident ? lib.residentNames : lib.nonResidentNames;
    table.push_back({std::string(e.name), e.ordinal});
  }
  FillWithLeftovers(zev::g_state);

  // The entry point runs in the loading task, on the library's data segment.
  const FARPTR commandLine = zev::MakeFarPtr(lib.dataSelector, kCommandLineOffset);
  const std::array<Arg, 4> args{Word{lib.instance}, Word{lib.dataSelector}, Word{heapBytes},
                                Dword{commandLine}};
  zev::INT16 result = 0;
  {
    RunningIn running(by);
    const WORD callerDs = by.regs.ds;
    by.regs.ds = lib.dataSelector;
    ExportTrace trace(by, 0, Caller::Windows, args);
    result = zev::LibEntry(lib.instance, lib.dataSelector, heapBytes, commandLine);
    trace.Finish(static_cast<WORD>(result), 2);
    by.regs.ax = static_cast<WORD>(result);
    by.regs.ds = callerDs;
  }
  // loaded_ has not been touched yet, so freeing the segments undoes the whole load.
  if (result == 0) {
    memory.FreeAllOwnedBy(owner);
    return kLoadOutOfMemory;
  }
  lib.usage = 1;
  loaded_ = std::move(lib);
  return loaded_->instance;
}

// After two loads the first call only lowers the count to 1 and returns true; the second runs WEP
// and unloads.
bool Loader::FreeLibrary(Task& by, zev::HINSTANCE instance) {
  if (Find(instance) == nullptr) {
    return false;
  }
  if (--loaded_->usage > 0) {
    return true;
  }
  // WEP runs while loaded_ and both segments still exist, so Find and FindByAddress keep answering
  // for the library during the call. Memory goes next, and loaded_ last, since its handle names
  // the owner to free.
  const FARPROC wep = loaded_->EntryAddress(loaded_->OrdinalOf("WEP"));
  const std::array<Arg, 1> args{Word{kWepFreeDll}};
  CallFar(by, wep, args, Caller::Windows);
  System::Get().memory().FreeAllOwnedBy({OwnerKind::Library, loaded_->instance});
  loaded_.reset();
  return true;
}

// The pointer leads into loaded_ and is dead after the FreeLibrary that unloads.
const Library* Loader::Find(zev::HINSTANCE instance) const {
  return loaded_ && loaded_->instance == instance ? &*loaded_ : nullptr;
}

const Library* Loader::FindByAddress(FARPROC address) const {
  return loaded_ && loaded_->ExportAt(address) != nullptr ? &*loaded_ : nullptr;
}

FARPROC Loader::GetProcAddress(zev::HINSTANCE instance, std::string_view name) const {
  const Library* lib = Find(instance);
  return lib == nullptr ? 0 : lib->EntryAddress(lib->OrdinalOf(name));
}

FARPROC Loader::GetProcAddress(zev::HINSTANCE instance, WORD ordinal) const {
  const Library* lib = Find(instance);
  return lib == nullptr ? 0 : lib->EntryAddress(ordinal);
}

}  // namespace sim
