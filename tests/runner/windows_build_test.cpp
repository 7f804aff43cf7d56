// --wine-build takes the build folder (build, with win32-test/bin) or the
// test flavour's Windows build itself (build/win32-test, with bin); what is
// missing is named, ./scripts/build-win32 is advised only when the library
// itself is, and the shipped library, which reports no calls, is refused.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "runner/wine/desktop.h"

namespace {

namespace fs = std::filesystem;

// A build folder of its own, with the named files in win32-test/bin; its
// library is the test flavour unless `shipped`.
class BuildFolder {
 public:
  explicit BuildFolder(std::initializer_list<const char*> files, bool shipped = false)
      : root_(fs::temp_directory_path() / ("zev-build-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "win32-test" / "bin");
    for (const char* f : files) {
      std::ofstream(root_ / "win32-test" / "bin" / f)
          << (shipped ? "MZ" : "MZ ... ZevSeamReport ...");
    }
  }
  ~BuildFolder() { fs::remove_all(root_); }
  BuildFolder(const BuildFolder&) = delete;
  BuildFolder& operator=(const BuildFolder&) = delete;

  std::string Path(const char* under = "") const { return (root_ / under).string(); }

 private:
  fs::path root_;
};

TEST(WindowsBuild, TheBuildFolderAndTheWindowsBuildBothFindTheBinaries) {
  const BuildFolder build({"ZEVEZERU.DLL", "ZEVHOST.EXE", "zev_task.exe", "ZEVEZERU.STATE"});
  for (const char* given : {"", "win32-test", "win32-test/"}) {
    const runner::wine::WindowsBinaries found =
        runner::wine::FindWindowsBinaries(build.Path(given));
    EXPECT_EQ(fs::canonical(found.bin), fs::canonical(build.Path("win32-test/bin"))) << given;
    EXPECT_EQ(found.missing, "") << given;
  }
}

TEST(WindowsBuild, WhatIsMissingIsNamedWithAdviceThatFits) {
  struct Case {
    std::initializer_list<const char*> files;
    const char* missing = "";
    bool advisesBuilding = false;
    bool shipped = false;
  };
  for (const Case& c : {
           Case{{}, "ZEVEZERU.DLL is missing: neither ", true},
           Case{{"ZEVHOST.EXE", "zev_task.exe", "ZEVEZERU.STATE"},
                "ZEVEZERU.DLL is missing: neither ",
                true},
           Case{{"ZEVEZERU.DLL", "zev_task.exe", "ZEVEZERU.STATE"},
                "ZEVHOST.EXE is missing beside",
                true},
           Case{{"ZEVEZERU.DLL", "ZEVHOST.EXE", "ZEVEZERU.STATE"},
                "zev_task.exe is missing beside",
                false},
           Case{{"ZEVEZERU.DLL", "ZEVHOST.EXE", "zev_task.exe"},
                "ZEVEZERU.STATE is missing beside",
                false},
           Case{{"ZEVEZERU.DLL", "ZEVHOST.EXE", "zev_task.exe", "ZEVEZERU.STATE"},
                "ZEVEZERU.DLL is the shipped library, which does not report its Windows calls",
                true,
                true},
       }) {
    const BuildFolder build(c.files, c.shipped);
    for (const char* given : {"", "win32-test"}) {
      const std::string missing = runner::wine::FindWindowsBinaries(build.Path(given)).missing;
      EXPECT_NE(missing.find(c.missing), std::string::npos) << missing;
      EXPECT_EQ(missing.find("./scripts/build-win32") != std::string::npos, c.advisesBuilding)
          << missing;
    }
  }
}

// The 64-bit test flavour (build/win64-test) is found by its library and runs
// in a 64-bit prefix; its own host and library are what it must hold.
TEST(WindowsBuild, TheSixtyFourBitBuildIsTakenWithItsOwnLibraryAndHost) {
  const BuildFolder whole({"ZEVEZERU64.DLL", "ZEVHOST64.EXE", "zev_task.exe", "ZEVEZERU.STATE"});
  const runner::wine::WindowsBinaries found =
      runner::wine::FindWindowsBinaries(whole.Path("win32-test"));
  EXPECT_EQ(found.bits, 64);
  EXPECT_EQ(found.missing, "");
  EXPECT_EQ(fs::path(runner::wine::FilesOf({whole.Path("win32-test"), ""}).library).filename(),
            "ZEVEZERU64.DLL");
  EXPECT_EQ(fs::path(runner::wine::FilesOf({whole.Path("win32-test"), ""}).host).filename(),
            "ZEVHOST64.EXE");

  const BuildFolder noHost({"ZEVEZERU64.DLL", "ZEVHOST.EXE", "zev_task.exe", "ZEVEZERU.STATE"});
  const std::string missing = runner::wine::FindWindowsBinaries(noHost.Path("win32-test")).missing;
  EXPECT_NE(missing.find("ZEVHOST64.EXE is missing beside"), std::string::npos) << missing;

  const BuildFolder shipped({"ZEVEZERU64.DLL", "ZEVHOST64.EXE", "zev_task.exe", "ZEVEZERU.STATE"},
                            true);
  EXPECT_NE(runner::wine::FindWindowsBinaries(shipped.Path("win32-test"))
                .missing.find("ZEVEZERU64.DLL is the shipped library"),
            std::string::npos);
}

}  // namespace
