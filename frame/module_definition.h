// Module-definition files produced from the export table.
#pragma once

#include <string>

namespace zev {

// For a Windows 3.1 linker: one shared data segment, the 1024-byte local heap,
// and every export with its ordinal, RESIDENTNAME where it is resident.
std::string Win16ModuleDefinition();

// For the 32-bit Windows build: the same names and ordinals, undecorated.
std::string Win32ModuleDefinition();

// The same exports under the names a 32-bit caller's compiler gives them:
// stdcall decoration, '@' and four bytes per argument. The linker exports them
// undecorated from this form (--kill-at), checking that each decorated
// function exists, and the import library maps each decorated symbol to its
// undecorated export.
std::string Win32DecoratedModuleDefinition();

}  // namespace zev
