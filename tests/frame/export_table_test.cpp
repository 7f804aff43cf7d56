// The export table, the module definition made from it, and the name and
// entry tables the loader builds from it.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sstream>

#include "frame/export_table.h"
#include "frame/module_definition.h"
#include "tests/frame/export_rows.h"
#include "tests/support/fixtures.h"

namespace {

using zev::DWORD;
using zev::LPARAM;
using zev::WORD;
using zev::WPARAM;

using zevtest::DocumentedExports;
using zevtest::ExportRow;

TEST(ExportTable, MatchesTheDocumentedExports) {
  ASSERT_EQ(zev::kExports.size(), DocumentedExports().size());
  for (const ExportRow& row : DocumentedExports()) {
    const zev::ExportEntry* e = zev::FindExport(row.ordinal);
    ASSERT_NE(e, nullptr) << "no export @" << row.ordinal;
    EXPECT_EQ(e->name, row.name);
    EXPECT_EQ(e->table, row.table) << row.name;
    EXPECT_EQ(e->argBytes, std::accumulate(row.argWidths.begin(), row.argWidths.end(), 0))
        << row.name;
    EXPECT_EQ(e->resultBytes, row.resultBytes) << row.name;
    EXPECT_EQ(zev::FindExport(row.name), e);
  }
  EXPECT_EQ(zev::kModuleName, "ZEVEZERU");
  EXPECT_EQ(zev::kLocalHeapBytes, 1024);
}

TEST(ModuleDefinition, CommittedFileIsTheOneMadeFromTheTable) {
  std::ifstream file(ZEV_SOURCE_DIR "/frame/ZEVEZERU.def");
  ASSERT_TRUE(file) << "frame/ZEVEZERU.def is missing";
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_EQ(committed.str(), zev::Win16ModuleDefinition())
      << "regenerate frame/ZEVEZERU.def from zev::Win16ModuleDefinition()";
}

TEST(ModuleDefinition, SaysWhatAWindowsLinkerNeeds) {
  const std::string def = zev::Win16ModuleDefinition();
  for (const char* line : {"LIBRARY     ZEVEZERU\n", "DATA        PRELOAD MOVEABLE SINGLE\n",
                           "HEAPSIZE    1024\n", "EXPORTS\n"}) {
    EXPECT_NE(def.find(line), std::string::npos) << line;
  }
  for (const ExportRow& row : DocumentedExports()) {
    std::istringstream lines(def);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name;
      std::string ordinal;
      std::string flag;
      words >> name >> ordinal >> flag;
      if (name == row.name) {
        found = true;
        EXPECT_EQ(ordinal, std::string("@").append(std::to_string(row.ordinal))) << line;
        EXPECT_EQ(flag == "RESIDENTNAME", row.table == zev::NameTable::Resident) << line;
      }
    }
    EXPECT_TRUE(found) << row.name << " is not exported";
  }
}

// What a 32-bit caller's compiler links against: NAME@BYTES, four bytes a
// stack slot for every argument whatever its width, at the export's ordinal.
TEST(ModuleDefinition, TheDecoratedNamesCarryFourBytesForEachArgument) {
  const std::string def = zev::Win32DecoratedModuleDefinition();
  EXPECT_TRUE(def.starts_with("LIBRARY ZEVEZERU\nEXPORTS\n")) << def;
  for (const ExportRow& row : DocumentedExports()) {
    const std::string decorated =
        std::string(row.name) + "@" + std::to_string(4 * row.argWidths.size());
    std::istringstream lines(def);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name;
      std::string ordinal;
      words >> name >> ordinal;
      if (name.substr(0, name.find('@')) == row.name) {
        ++found;
        EXPECT_EQ(name, decorated) << line;
        EXPECT_EQ(ordinal, std::string("@").append(std::to_string(row.ordinal))) << line;
      }
    }
    EXPECT_EQ(found, 1) << row.name;
  }
}

class LoadedNameTables : public zevtest::LibraryTest {};

TEST_F(LoadedNameTables, ResidentTableStartsWithTheModuleName) {
  const sim::Library& lib = *sys().library();
  ASSERT_FALSE(lib.residentNames.empty());
  EXPECT_EQ(lib.residentNames[0].name, "ZEVEZERU");
  EXPECT_EQ(lib.residentNames[0].ordinal, 0);
  std::vector<std::string> resident;
  for (const sim::NameEntry& e : lib.residentNames) {
    resident.push_back(e.name);
  }
  EXPECT_EQ(resident, (std::vector<std::string>{"ZEVEZERU", "WEP", "LIBMAIN", "HOOKKEYPROC"}));
  EXPECT_EQ(lib.nonResidentNames.size(), 7U);
}

TEST_F(LoadedNameTables, GetProcAddressFindsEveryExportByNameInAnyCaseAndByOrdinal) {
  for (const ExportRow& row : DocumentedExports()) {
    const zev::FARPROC byOrdinal = sys().GetProcAddress(hInst, row.ordinal);
    std::string lower(row.name);
    for (char& c : lower) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(byOrdinal, 0U) << row.name;
    EXPECT_EQ(zev::SelectorOf(byOrdinal), sys().library()->codeSelector) << row.name;
    EXPECT_EQ(sys().GetProcAddress(hInst, row.name), byOrdinal) << row.name;
    EXPECT_EQ(sys().GetProcAddress(hInst, lower), byOrdinal) << lower;
  }
}

TEST_F(LoadedNameTables, GetProcAddressGivesZeroForWhatIsNotAnExport) {
  for (const char* name : {"ZEVEZERU", "", "HOOKMOUSEPROC ", "TUTOR_PUSH", "LibEntry"}) {
    EXPECT_EQ(sys().GetProcAddress(hInst, name), 0U) << '"' << name << '"';
  }
  EXPECT_EQ(sys().GetProcAddress(hInst, WORD{0}), 0U);
  EXPECT_EQ(sys().GetProcAddress(hInst, WORD{11}), 0U);
  EXPECT_EQ(sys().GetProcAddress(app->instance(), "WEP"), 0U) << "found in another module";
}

}  // namespace
