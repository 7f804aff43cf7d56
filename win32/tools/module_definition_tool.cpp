// Writes a module-definition file for the library, made from the export table:
// "decorated" (the stdcall names the 32-bit DLL is linked from and its import
// library is made from) or "plain" (the undecorated exports, which is also
// what the 64-bit DLL is linked from: x86-64 has one calling convention and
// decorates nothing). Built and run on the build machine:
//   module_definition_tool decorated|plain OUTPUT [LIBRARY]
// LIBRARY is the module's name, ZEVEZERU unless given.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/export_table.h"
#include "frame/module_definition.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: module_definition_tool decorated|plain OUTPUT [LIBRARY]\n", stderr);
    return 2;
  }
  const bool plain = std::strcmp(argv[1], "plain") == 0;
  const std::string_view library = argc == 4 ? std::string_view(argv[3]) : zev::kModuleName;
  const std::string text =
      plain ? zev::Win32ModuleDefinition(library) : zev::Win32DecoratedModuleDefinition(library);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
