// The library's exports as a 16-bit caller knows them from the module's
// documentation: written out here independently of frame/export_table.h,
// which the tests check against it.
#pragma once

#include <string_view>
#include <vector>

#include "frame/export_table.h"

namespace zevtest {

struct ExportRow {
  zev::WORD ordinal;
  std::string_view name;
  zev::NameTable table;
  std::vector<zev::WORD> argWidths;  // in the order of the call, in bytes
  zev::WORD resultBytes;
};

inline const std::vector<ExportRow>& DocumentedExports() {
  using zev::NameTable;
  static const std::vector<ExportRow> rows = {
      {1, "TUTOR_PUSHPERMISSION", NameTable::NonResident, {2, 2, 2, 2, 4}, 2},
      {2, "TUTOR_POPPERMISSION", NameTable::NonResident, {}, 2},
      {3, "TUTOR_TERMINATE", NameTable::NonResident, {}, 0},
      {4, "HOOKMOUSEPROC", NameTable::NonResident, {2, 2, 4}, 4},
      {5, "TUTOR_RUNLESSON", NameTable::NonResident, {4}, 2},
      {6, "TUTOR_INITIALIZE", NameTable::NonResident, {2, 2, 2}, 0},
      {7, "TUTOR_LOCKKEYS", NameTable::NonResident, {2}, 2},
      {8, "WEP", NameTable::Resident, {2}, 2},
      {9, "LIBMAIN", NameTable::Resident, {2, 2, 2, 4}, 2},
      {10, "HOOKKEYPROC", NameTable::Resident, {2, 2, 4}, 4},
  };
  return rows;
}

}  // namespace zevtest
