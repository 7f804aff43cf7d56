// Writes a module-definition file for ZEVEZERU.DLL, made from the export
// table: "decorated" (the stdcall names the DLL is linked from and the import
// library is made from) or "plain" (the undecorated exports). Built and run on
// the build machine: module_definition_tool decorated|plain OUTPUT
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/module_definition.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: module_definition_tool decorated|plain OUTPUT\n", stderr);
    return 2;
  }
  const bool plain = std::strcmp(argv[1], "plain") == 0;
  const std::string text =
      plain ? zev::Win32ModuleDefinition() : zev::Win32DecoratedModuleDefinition();
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written ? 0 : 1;
}
