// --wine-build takes the build folder (build, with win32-test/bin) or the
// test flavour's Windows build itself (build/win32-test, with bin, and the
// runner's task program among the test programs in tests/bin); what is
// missing is named, ./scripts/build-win32 is advised only when the library
// itself is, and the shipped library, which reports no calls, is refused.
// Tasks of the other bitness take the other test flavour beside it, and a
// script that asks for one that is not there is refused before it runs.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "runner/script/parser.h"
#include "runner/wine/bitness.h"
#include "runner/wine/desktop.h"

namespace {

namespace fs = std::filesystem;

// A build folder of its own, with the named files under win32-test/ (or
// another Windows build, Add); its library is the test flavour unless
// `shipped`.
class BuildFolder {
 public:
  explicit BuildFolder(std::initializer_list<const char*> files, bool shipped = false)
      : root_(fs::temp_directory_path() / ("zev-build-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "win32-test" / "bin");
    Add("win32-test", files, shipped);
  }
  void Add(const char* tree, std::initializer_list<const char*> files, bool shipped = false) {
    for (const char* f : files) {
      fs::create_directories((root_ / tree / f).parent_path());
      std::ofstream(root_ / tree / f) << (shipped ? "MZ" : "MZ ... ZevSeamReport ...");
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
  const BuildFolder build(
      {"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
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
           Case{{"bin/ZEVHOST.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"},
                "ZEVEZERU.DLL is missing: neither ",
                true},
           Case{{"bin/ZEVEZERU.DLL", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"},
                "ZEVHOST.EXE is missing beside",
                true},
           Case{{"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "bin/ZEVEZERU.STATE"},
                "tests/bin/zev_task.exe is missing:",
                false},
           Case{{"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe"},
                "bin/ZEVEZERU.STATE is missing:",
                false},
           Case{{"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe",
                 "bin/ZEVEZERU.STATE"},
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
  const BuildFolder whole(
      {"bin/ZEVEZERU64.DLL", "bin/ZEVHOST64.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
  const runner::wine::WindowsBinaries found =
      runner::wine::FindWindowsBinaries(whole.Path("win32-test"));
  EXPECT_EQ(found.bits, 64);
  EXPECT_EQ(found.missing, "");
  EXPECT_EQ(fs::path(runner::wine::FilesOf({whole.Path("win32-test"), ""}).library).filename(),
            "ZEVEZERU64.DLL");
  EXPECT_EQ(fs::path(runner::wine::FilesOf({whole.Path("win32-test"), ""}).host).filename(),
            "ZEVHOST64.EXE");

  const BuildFolder noHost(
      {"bin/ZEVEZERU64.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
  const std::string missing = runner::wine::FindWindowsBinaries(noHost.Path("win32-test")).missing;
  EXPECT_NE(missing.find("ZEVHOST64.EXE is missing beside"), std::string::npos) << missing;

  const BuildFolder shipped(
      {"bin/ZEVEZERU64.DLL", "bin/ZEVHOST64.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"},
      true);
  EXPECT_NE(runner::wine::FindWindowsBinaries(shipped.Path("win32-test"))
                .missing.find("ZEVEZERU64.DLL is the shipped library"),
            std::string::npos);
}

// The two bitnesses' test flavours lie side by side, whichever of the build
// folder and the two Windows builds the run is given.
TEST(WindowsBuild, TheOtherBitnessIsTheTestFlavourBesideTheBuild) {
  BuildFolder build(
      {"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
  const auto beside = [&](const char* given) {
    return runner::wine::FindBeside(runner::wine::FindWindowsBinaries(build.Path(given)),
                                    given == std::string("win64-test") ? 32 : 64);
  };
  const std::string missing = beside("win32-test").missing;
  EXPECT_NE(missing.find("win64-test/bin/ZEVEZERU64.DLL is missing: the 64-bit test flavour lies "
                         "beside "),
            std::string::npos)
      << missing;
  EXPECT_NE(missing.find("./scripts/build-win32"), std::string::npos) << missing;

  build.Add("win64-test", {"bin/ZEVEZERU64.DLL", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
  EXPECT_NE(beside("").missing.find("ZEVHOST64.EXE is missing beside"), std::string::npos)
      << "what the other build lacks is named as for the build itself";
  build.Add("win64-test", {"bin/ZEVHOST64.EXE"});
  for (const char* given : {"", "win32-test", "win64-test"}) {
    const runner::wine::WindowsBinaries found = beside(given);
    EXPECT_EQ(found.missing, "") << given;
    const char* other = given == std::string("win64-test") ? "win32-test" : "win64-test";
    EXPECT_EQ(fs::canonical(found.bin), fs::canonical(build.Path(other) + "/bin")) << given;
    EXPECT_EQ(found.bits, given == std::string("win64-test") ? 32 : 64) << given;
  }
}

// A script with a task of the other bitness is refused before it runs when
// that bitness's build is missing, at its bits= option; one whose tasks all
// have the build's bitness, written or not, needs no other build.
TEST(WindowsBuild, AScriptAskingForAMissingBitnessIsRefusedAtItsOption) {
  const BuildFolder build(
      {"bin/ZEVEZERU.DLL", "bin/ZEVHOST.EXE", "tests/bin/zev_task.exe", "bin/ZEVEZERU.STATE"});
  struct Case {
    const char* script;
    const char* error;  // empty: none
  };
  for (const Case& c : {
           Case{"task tutor\ntask app  bits=64\ntask other bits=64\n",
                "mixed.zs:2:11: error: task app bits=64 runs the 64-bit task program, and "},
           Case{"task tutor bits=32\ntask app\n", ""},
       }) {
    const runner::ParseResult parsed = runner::ParseScript(c.script, "mixed.zs");
    ASSERT_TRUE(parsed.script) << c.script;
    EXPECT_EQ(runner::wine::OtherBitness(*parsed.script, 32), c.error[0] == 0 ? 0 : 64);
    const std::vector<std::string> errors =
        runner::wine::MissingBitness(*parsed.script, c.script, {build.Path(), ""});
    if (c.error[0] == 0) {
      EXPECT_TRUE(errors.empty()) << c.script;
      continue;
    }
    ASSERT_EQ(errors.size(), 1U) << c.script;
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0U) << errors[0];
    EXPECT_NE(errors[0].find("ZEVEZERU64.DLL is missing"), std::string::npos) << errors[0];
  }
}

}  // namespace
