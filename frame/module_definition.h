// Module-definition files produced from the export table.
#pragma once

#include <string>
#include <string_view>

namespace zev {

// For a Windows 3.1 linker: one shared data segment, the 1024-byte local heap,
// and every export with its ordinal, RESIDENTNAME where it is resident.
std::string Win16ModuleDefinition();

// For the Windows builds: the same names and ordinals, undecorated, for the
// module `library` (the 64-bit library has a name of its own). A 64-bit
// caller's compiler decorates nothing, so this is also the file its library is
// linked from.
std::string Win32ModuleDefinition(std::string_view library);

// The same exports under the names a 32-bit caller's compiler gives them:
// stdcall decoration, '@' and four bytes per argument. The linker exports them
// undecorated from this form (--kill-at), checking that each decorated
// function exists, and the import library maps each decorated symbol to its
// undecorated export.
std::string Win32DecoratedModuleDefinition(std::string_view library);

}  // namespace zev
