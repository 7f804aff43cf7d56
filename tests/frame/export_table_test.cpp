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

// Equal sizes plus a hit for each documented ordinal mean the table holds these ten exports and no
// others, since the documented ordinals are all different. The lookup by name has to return the
// very entry the lookup by ordinal gave, not just one with equal fields. A missing ordinal stops
// the test before the null pointer is read.
TEST(ExportTable, MatchesTheDocumentedExports) {
  ASSERT_EQ(zev::kExports.size(), DocumentedExports().size());
  for (const ExportRow& row : DocumentedExports()) {
    const zev::ExportEntry* e = zev::FindExport(row.ordinal);
    ASSERT_NE(e, nullptr) << "no export @" << row.ordinal;
    EXPECT_EQ(e->name, row.name);
    EXPECT_EQ(e->table, row.table) << row.name;
    // The 16-bit argument block is the plain sum of the widths: TUTOR_PUSHPERMISSION has 2+2+2+2+4
    // = 12 bytes, and an export without arguments sums to 0.
    EXPECT_EQ(e->argBytes, std::accumulate(row.argWidths.begin(), row.argWidths.end(), 0))
        << row.name;
    EXPECT_EQ(e->resultBytes, row.resultBytes) << row.name;
    EXPECT_EQ(zev::FindExport(row.name), e);
  }
  EXPECT_EQ(zev::kModuleName, "ZEVEZERU");
  EXPECT_EQ(zev::kLocalHeapBytes, 1024);
}

// The whole text is compared, spacing and order included, so a change to the table or to the
// generator fails here until the committed file is regenerated. ZEV_SOURCE_DIR must be defined as
// a string literal, because it is joined to the path at compile time.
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
    // Each line is split at white space, so the column widths of the file do not matter. The
    // heading lines are split as well, but their first words match no export name.
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name;
      std::string ordinal;
      std::string flag;
      words >> name >> ordinal >> flag;
      if (name == row.name) {
        found = true;
        EXPECT_EQ(ordinal, std::string("@").append(std::to_string(row.ordinal))) << line;
        // Comparing the two truth values catches both mistakes, a resident export without the flag
        // and a non-resident one with it. On a line of only two words the flag stays empty and
        // counts as non-resident.
        EXPECT_EQ(flag == "RESIDENTNAME", row.table == zev::NameTable::Resident) << line;
      }
    }
    EXPECT_TRUE(found) << row.name << " is not exported";
  }
}

// The Windows builds' files: the library's own name on the LIBRARY line (the
// 64-bit library has another), every export undecorated with its ordinal, and
// for 32-bit callers the stdcall names with four bytes per argument.
TEST(ModuleDefinition, WindowsFilesNameTheirLibraryAndEveryExport) {
  for (const char* library : {"ZEVEZERU", "ZEVEZERU64"}) {
    const std::string plain = zev::Win32ModuleDefinition(library);
    const std::string decorated = zev::Win32DecoratedModuleDefinition(library);
    for (const std::string* def : {&plain, &decorated}) {
      // A reverse search limited to position 0 can match only at the very start, so nothing may
      // stand before the LIBRARY line.
      EXPECT_EQ(def->rfind(std::string("LIBRARY ") + library + "\nEXPORTS\n", 0), 0U) << *def;
    }
    for (const ExportRow& row : DocumentedExports()) {
      const std::string ordinal = " @" + std::to_string(row.ordinal) + "\n";
      // The count of arguments matters here, not their widths: TUTOR_PUSHPERMISSION has five,
      // hence 20, although its 16-bit block is 12 bytes.
      const std::string bytes = std::to_string(4 * row.argWidths.size());
      // The spaces on both sides keep a name from being found inside a longer or decorated one. In
      // the same way the line end in the ordinal's text keeps " @1" from matching " @10".
      EXPECT_NE(plain.find(" " + std::string(row.name) + " "), std::string::npos) << row.name;
      EXPECT_NE(decorated.find(" " + std::string(row.name) + "@" + bytes + " "), std::string::npos)
          << row.name;
      EXPECT_NE(plain.find(ordinal), std::string::npos) << row.name;
    }
  }
}

// A platform's 64-bit address (a far pointer or a hook's lParam) stands in a
// far pointer's double word of a 16-bit call, so the table's argument bytes
// are those of the 16-bit caller on every platform.
TEST(ExportTable, AWideAddressTakesADoubleWordOfTheCallersBlock) {
  using Args = zev::detail::PascalArgs<WORD, std::uint64_t, std::int64_t>;
  static_assert(Args::kBytes == 10 && Args::kCount == 3);
  // Arguments are pushed first to last on a stack that grows downwards, so the last one lies at
  // offset 0. Above it come the second at 4 and the first at 8, which with its two bytes makes 10.
  static_assert(Args::OffsetOf<0>() == 8 && Args::OffsetOf<1>() == 4 && Args::OffsetOf<2>() == 0);
  // Little-endian bytes, lowest address first: FE FF FF FF is the last argument, 0xFFFFFFFE, then
  // 78 56 34 12 is 0x12345678, and 02 01 is the first argument, 0x0102. The last value has its top
  // bit set on purpose, since sign extension would turn it into -2.
  const zev::BYTE block[10] = {0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x02, 0x01};
  std::uint64_t address = 0;
  std::int64_t hookParam = 0;
  WORD first = 0;
  Args::Apply(
      [&](WORD w, std::uint64_t a, std::int64_t h) {
        first = w;
        address = a;
        hookParam = h;
      },
      block);
  EXPECT_EQ(first, 0x0102);
  EXPECT_EQ(address, 0x12345678U);
  EXPECT_EQ(hookParam, 0xFFFFFFFE);  // a double word, zero-extended as a far pointer is
}

// What a 32-bit caller's compiler links against: NAME@BYTES, four bytes a
// stack slot for every argument whatever its width, at the export's ordinal.
TEST(ModuleDefinition, TheDecoratedNamesCarryFourBytesForEachArgument) {
  const std::string def = zev::Win32DecoratedModuleDefinition(zev::kModuleName);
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
      // Cutting at the '@' compares the bare name. Where there is no '@' the whole word is kept,
      // so an export left undecorated is still found and then fails the comparison with the
      // decorated name.
      if (name.substr(0, name.find('@')) == row.name) {
        ++found;
        EXPECT_EQ(name, decorated) << line;
        EXPECT_EQ(ordinal, std::string("@").append(std::to_string(row.ordinal))) << line;
      }
    }
    // Exactly one line per export: 0 means it is missing, 2 that it is listed twice.
    EXPECT_EQ(found, 1) << row.name;
  }
}

class LoadedNameTables : public zevtest::LibraryTest {};

// The module's own name takes the first place with ordinal 0, so the resident exports begin at
// index 1 and follow in the order of their ordinals, 8, 9 and 10. The other seven exports make up
// the non-resident table.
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
    // Without this check two failed lookups, both 0, would pass as equal below.
    EXPECT_NE(byOrdinal, 0U) << row.name;
    EXPECT_EQ(zev::SelectorOf(byOrdinal), sys().library()->codeSelector) << row.name;
    EXPECT_EQ(sys().GetProcAddress(hInst, row.name), byOrdinal) << row.name;
    EXPECT_EQ(sys().GetProcAddress(hInst, lower), byOrdinal) << lower;
  }
}

// The names are near misses: the module name, which stands in the resident table but with ordinal
// 0, an empty name, a trailing space, a mere prefix, and the loader's entry point, which is not
// exported. Ordinals 0 and 11 lie just outside the valid range of 1 to 10.
TEST_F(LoadedNameTables, GetProcAddressGivesZeroForWhatIsNotAnExport) {
  for (const char* name : {"ZEVEZERU", "", "HOOKMOUSEPROC ", "TUTOR_PUSH", "LibEntry"}) {
    EXPECT_EQ(sys().GetProcAddress(hInst, name), 0U) << '"' << name << '"';
  }
  EXPECT_EQ(sys().GetProcAddress(hInst, WORD{0}), 0U);
  EXPECT_EQ(sys().GetProcAddress(hInst, WORD{11}), 0U);
  EXPECT_EQ(sys().GetProcAddress(app->instance(), "WEP"), 0U) << "found in another module";
}

}  // namespace
