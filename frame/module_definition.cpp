/*
 * Turns kExports into the text of linker module-definition files: each public function writes its
 * header lines, then one line per row, in the order ByOrdinal gives and with names laid out by
 * Pad.
 */
#include "frame/module_definition.h"

#include <algorithm>
#include <array>

#include "frame/export_table.h"

namespace zev {
namespace {

std::array<ExportEntry, kExports.size()> ByOrdinal() {
  // Sorts a copy, since kExports is constant; the output order thus stays by ordinal even if rows
  // are rearranged.
  auto rows = kExports;
  std::sort(rows.begin(), rows.end(),
            [](const ExportEntry& a, const ExportEntry& b) { return a.ordinal < b.ordinal; });
  return rows;
}

std::string Pad(std::string_view name) {
  std::string s(name);
  // The size + 1 keeps at least one space before the ordinal's '@': WEP is filled to 24 columns,
  // while a 23-character name gets a single space.
  s.resize(std::max<std::size_t>(s.size() + 1, 24), ' ');
  return s;
}

}  // namespace

std::string Win16ModuleDefinition() {
  std::string out;
  out += "LIBRARY     " + std::string(kModuleName) + "\n";
  out += "EXETYPE     WINDOWS\n";
  out += "CODE        PRELOAD MOVEABLE DISCARDABLE\n";
  out += "DATA        PRELOAD MOVEABLE SINGLE\n";
  out += "HEAPSIZE    " + std::to_string(kLocalHeapBytes) + "\n";
  out += "EXPORTS\n";
  for (const ExportEntry& e : ByOrdinal()) {
    out += "    " + Pad(e.name) + "@" + std::to_string(e.ordinal);
    if (e.table == NameTable::Resident) {
      out += " RESIDENTNAME";
    }
    out += "\n";
  }
  return out;
}

std::string Win32ModuleDefinition(std::string_view library) {
  std::string out;
  out += "LIBRARY " + std::string(library) + "\n";
  out += "EXPORTS\n";
  for (const ExportEntry& e : ByOrdinal()) {
    out += "    " + Pad(e.name) + "@" + std::to_string(e.ordinal) + "\n";
  }
  return out;
}

std::string Win32DecoratedModuleDefinition(std::string_view library) {
  constexpr unsigned kStackSlotBytes = 4;
  std::string out;
  out += "LIBRARY " + std::string(library) + "\n";
  out += "EXPORTS\n";
  for (const ExportEntry& e : ByOrdinal()) {
    // Counts arguments instead of using argBytes, which holds 16-bit widths: TUTOR_PUSHPERMISSION
    // has 12 argBytes but five arguments, hence "@20".
    const std::string decorated =
        std::string(e.name) + "@" + std::to_string(e.argCount * kStackSlotBytes);
    out += "    " + Pad(decorated) + "@" + std::to_string(e.ordinal) + "\n";
  }
  return out;
}

}  // namespace zev
