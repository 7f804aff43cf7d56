#!/usr/bin/env python3
"""What a Windows developer gets from the build, used as one would use it.

- `cmake --install` and `cpack` of BUILD/win32, which carries the 64-bit tree
  BUILD/win64 (ZEV_WIN64_BUILD, as ./scripts/build-win32 configures it): the
  install and zevezeru-VERSION-windows.zip hold exactly the files of both
  bitnesses (no test program, no debug information in the archive), and an
  install into DESTDIR puts them there alone; of BUILD/win64 (with 64), the
  same for its own bitness alone in zevezeru-VERSION-win64.zip; a 32-bit tree
  configured alone is checked as the 64-bit one;
- the shipped programs carry no debug sections, and their debug information
  installed apart is what their debug link names;
- ZEVEZERU.lib (ZEVEZERU64.lib) from the archive, linked with Debian's
  lld-link at its defaults (/safeseh on x86, which the mingw archive fails)
  into a program without a C runtime, compiled by clang for the MSVC target;
- a CMake project of its own (tests/wine/consumer) that finds the installed
  package with find_package, for each bitness the prefix holds, gets the
  library of its bitness, builds a program that calls the library with the
  mingw-w64 cross compiler, and compiles and links the C example of the
  users' README; a project of the other bitness does not find a prefix that
  holds one bitness alone;
- the programs run under Wine beside the shipped library (the 64-bit ones in
  the 64-bit prefix), and their exit status says what the library's calls
  returned.

Usage: packaging.py BUILD_DIR [64]   (the Windows build in BUILD_DIR/win32;
with 64, the 64-bit one in BUILD_DIR/win64 alone)
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

from harness import LOADERS, Checks, Session

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CALLS_STATUS = 26  # tests/wine/consumer/calls.c: every call returned what it must


class Tree:
    """The names of one bitness's Windows build. The 64-bit tutor keeps its
    name and lies in bin/x64, so that both bitnesses share a prefix."""

    def __init__(self, bits):
        self.bits = bits
        self.name = f"win{bits}"
        wide = bits == 64
        self.library = "ZEVEZERU64" if wide else "ZEVEZERU"
        self.host = "ZEVHOST64.EXE" if wide else "ZEVHOST.EXE"
        self.triple = "x86_64-w64-mingw32" if wide else "i686-w64-mingw32"
        self.msvc_target = "x86_64-pc-windows-msvc" if wide else "i686-pc-windows-msvc"
        self.toolchain = "mingw-x86_64.cmake" if wide else "mingw-i686.cmake"
        self.programs = [f"bin/{'x64/' if wide else ''}DURIZUZ.EXE",
                         f"bin/{self.library}.DLL", f"bin/{self.host}"]
        # Every file of the archive, below its top folder.
        self.files = sorted([
            "LICENSE.txt",
            "README.md",
            *self.programs,
            "include/zevezeru.h",
            f"lib/{self.library}.def",
            f"lib/{self.library}.lib",
            "lib/cmake/zevezeru/zevezeruConfig.cmake",
            "lib/cmake/zevezeru/zevezeruConfigVersion.cmake",
            f"lib/lib{self.library.lower()}.dll.a",
            "licenses/gcc-runtime.txt",
            "licenses/mingw-w64-runtime.txt",
        ])
        self.debug_files = [os.path.splitext(p)[0] + ".dbg" for p in self.programs]


class Shipment:
    """What one build folder installs and packs: its own bitness, or, for the
    32-bit tree that carries the 64-bit one, both."""

    def __init__(self, folder, trees):
        self.folder = folder
        self.trees = trees
        self.both = len(trees) == 2
        self.name = "windows" if self.both else trees[0].name
        self.files = sorted({name for tree in trees for name in tree.files})
        self.debug_files = sorted(name for tree in trees for name in tree.debug_files)

    def place(self, build, what, tree):
        """A working folder of BUILD for WHAT, one per bitness of the shipment."""
        return os.path.join(build, f"{self.name}-{what}" + (f"-{tree.bits}" if self.both else ""))


def run(argv, **kwargs):
    """Runs a command; its output when it fails, else None."""
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)
    if done.returncode != 0:
        return [f"{' '.join(map(str, argv))}: exit {done.returncode}",
                *done.stdout.splitlines()[-15:]]
    return None


def sections(tree, program):
    out = subprocess.run([f"{tree.triple}-objdump", "-h", program], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)", out, re.M)


def debug_link(tree, program):
    """The file name in a program's .gnu_debuglink section, or None."""
    out = subprocess.run([f"{tree.triple}-objcopy", "--dump-section",
                          ".gnu_debuglink=/dev/stdout", program, os.devnull],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return out.split(b"\0", 1)[0].decode() if out else None


def readme_example():
    """The C example of "Using the DLL" in win32/README.md."""
    with open(os.path.join(ROOT, "win32", "README.md")) as readme:
        text = readme.read()
    section = re.search(r"^## Using the DLL\n(.*?)^## ", text, re.M | re.S)
    example = section and re.search(r"^```c\n(.*?)^```", section.group(1), re.M | re.S)
    if not example:
        raise RuntimeError("win32/README.md: no C example under \"## Using the DLL\"")
    return example.group(1)


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(top, f), folder)
                  for top, _, files in os.walk(folder) for f in files)


def difference(wanted, found):
    return ([f"missing   {name}" for name in wanted if name not in found] +
            [f"spurious  {name}" for name in found if name not in wanted])


def check_install(report, ship, build, windows, prefix):
    """cmake --install of the folder: every component into PREFIX, and the
    release alone into DESTDIR. False when there is nothing to go on with."""
    shutil.rmtree(prefix, ignore_errors=True)
    problems = run(["cmake", "--install", windows, "--prefix", prefix])
    if not problems:
        problems = difference(sorted(ship.files + ship.debug_files), files_below(prefix))
    if not problems:
        with open(os.path.join(prefix, "README.md")) as readme:
            title = readme.readline().strip()
        if re.search(r"\d+-bit", title):
            problems.append(f"the README's title names one bitness: {title!r}")
    whose = "both bitnesses'" if ship.both else f"the {ship.trees[0].bits}-bit"
    installed = report.report(f"cmake --install of {ship.folder} writes exactly {whose} layout, "
                             "with the debug information, under a README title that names no "
                             "one bitness", problems)
    staged = os.path.join(build, f"{ship.name}-destdir")
    shutil.rmtree(staged, ignore_errors=True)
    problems = run(["cmake", "--install", windows, "--prefix", "/zevezeru", "--component",
                    "release"], env=dict(os.environ, DESTDIR=staged))
    if not problems:
        problems = difference([f"zevezeru/{name}" for name in ship.files], files_below(staged))
    report.report(f"cmake --install --component release into DESTDIR puts {whose} shipped "
                 "files there and nowhere else", problems)
    return installed


def check_archive(report, ship, build, windows, unpacked):
    package = os.path.join(build, f"{ship.name}-package")
    shutil.rmtree(package, ignore_errors=True)
    failure = run(["cpack", "--config", os.path.join(windows, "CPackConfig.cmake"), "-B", package])
    archives = [f for f in os.listdir(package) if f.endswith(".zip")] if not failure else []
    names = []
    if len(archives) == 1:
        with zipfile.ZipFile(os.path.join(package, archives[0])) as archive:
            infos = [i for i in archive.infolist() if not i.is_dir()]
            top = archives[0].removesuffix(".zip") + "/"
            names = sorted(i.filename.removeprefix(top) for i in infos)
            print(f"  {archives[0]}: {os.path.getsize(os.path.join(package, archives[0]))} bytes")
            for info in sorted(infos, key=lambda i: i.filename):
                print(f"    {info.file_size:>8}  {info.filename.removeprefix(top)}")
            shutil.rmtree(unpacked, ignore_errors=True)
            archive.extractall(unpacked)
            unpacked = os.path.join(unpacked, top)
    problems = failure or []
    wanted = f"zevezeru-VERSION-{ship.name}.zip"
    if not failure and not re.fullmatch(rf"zevezeru-\d+\.\d+\.\d+-{ship.name}\.zip",
                                        " ".join(archives)):
        problems.append(f"made {archives or 'no archive'}, not one {wanted}")
    problems += difference(ship.files, names)
    report.report(f"cpack makes {wanted} with exactly the shipped files", problems)
    return unpacked


def check_debug_apart(report, ship, prefix):
    problems = []
    for tree in ship.trees:
        for program, kept in zip(tree.programs, tree.debug_files):
            path = os.path.join(prefix, program)
            debug = [s for s in sections(tree, path) if s.startswith(".debug")]
            if debug:
                problems.append(f"{program} carries {' '.join(debug)}")
            link = debug_link(tree, path)
            if link != os.path.basename(kept):
                problems.append(f"{program} links to {link!r}, not {os.path.basename(kept)}")
            kept_path = os.path.join(prefix, kept)
            if not os.path.exists(kept_path) or ".debug_info" not in sections(tree, kept_path):
                problems.append(f"no debug information installed as {kept}")
    report.report("the shipped programs carry no debug sections; cmake --install puts their "
                 "debug information beside them, named by their debug links", problems)


def link_msvc_style(report, tree, unpacked, out):
    """calls.c for the MSVC target, linked with lld-link at its defaults."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    obj, exe = os.path.join(out, "calls.obj"), os.path.join(out, "calls.exe")
    problems = run(["clang", f"--target={tree.msvc_target}", "-O1", "-Wall", "-Werror",
                    "-DZEV_NO_C_RUNTIME", "-c", os.path.join(HERE, "consumer", "calls.c"),
                    "-o", obj])
    link = ["lld-link", "/nologo", "/entry:ZevStart", "/subsystem:console", "/nodefaultlib", obj]
    if not problems:
        problems = run([*link, os.path.join(unpacked, "lib", f"{tree.library}.lib"),
                        f"/out:{exe}"])
    if not problems and tree.bits == 32:
        # The check is at /safeseh only if the mingw archive fails it (x86-64
        # has no such marker).
        refused = subprocess.run([*link, os.path.join(unpacked, "lib", "libzevezeru.dll.a"),
                                  f"/out:{os.path.join(out, 'refused.exe')}"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if refused.returncode == 0 or "SEH" not in refused.stdout:
            problems = ["lld-link took libzevezeru.dll.a as well: the link is not at /safeseh"]
    for shipped in (f"{tree.library}.DLL", tree.host):
        if os.path.exists(os.path.join(unpacked, "bin", shipped)):
            shutil.copy(os.path.join(unpacked, "bin", shipped), out)
    refusal = " (and refuses the mingw archive)" if tree.bits == 32 else ""
    report.report(f"lld-link at its defaults links a program with {tree.library}.lib{refusal}",
                 problems)
    return None if problems else exe


def build_consumer(report, tree, prefix, consumer):
    """tests/wine/consumer against the installed package, with mingw-w64 of
    the tree's bitness: it must get the library of that bitness."""
    shutil.rmtree(consumer, ignore_errors=True)
    os.makedirs(consumer)
    example = os.path.join(consumer, "readme_example.c")
    with open(example, "w") as out:
        out.write(readme_example())
    problems = run(["cmake", "-S", os.path.join(HERE, "consumer"), "-B", consumer,
                    f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(ROOT, 'cmake', tree.toolchain)}",
                    f"-DCMAKE_PREFIX_PATH={prefix}", f"-DZEV_EXAMPLE={example}"])
    if not problems:
        problems = run(["cmake", "--build", consumer])
    if not problems:
        # The consumer copies $<TARGET_FILE:zevezeru::zevezeru> and the host
        # beside its program.
        wanted = [f"{tree.library}.DLL", tree.host]
        beside = sorted(f for f in os.listdir(consumer) if f.upper().endswith((".DLL", ".EXE"))
                        and f not in ("calls.exe", "libexample.dll"))
        if beside != sorted(wanted):
            problems.append(f"the package gave {beside}, not {sorted(wanted)}")
    report.report(f"a {tree.bits}-bit CMake project finds the installed package (find_package, "
                 f"zevezeru::zevezeru is {tree.library}.DLL), builds a caller and the users' "
                 "README example", problems)
    return None if problems else os.path.join(consumer, "calls.exe")


def check_other_bitness_refused(report, tree, build, prefix):
    """A consumer of the other bitness against a prefix holding only this
    tree: the package is not found, and says which library is missing."""
    other = Tree(96 - tree.bits)
    consumer = os.path.join(build, f"{tree.name}-consumer-{other.name}")
    shutil.rmtree(consumer, ignore_errors=True)
    done = subprocess.run(["cmake", "-S", os.path.join(HERE, "consumer"), "-B", consumer,
                           f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(ROOT, 'cmake', other.toolchain)}",
                           f"-DCMAKE_PREFIX_PATH={prefix}", "-DZEV_EXAMPLE=unused.c"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    problems = []
    if done.returncode == 0:
        problems.append(f"a {other.bits}-bit project found the package of the {tree.bits}-bit tree")
    elif f"{other.library}.DLL" not in done.stdout or "is not installed" not in done.stdout:
        problems += ["cmake failed without naming the missing library:",
                     *done.stdout.splitlines()[-10:]]
    report.report(f"a {other.bits}-bit project does not find the package where only "
                 f"{tree.library}.DLL is installed", problems)


def one_bitness(tree, prefix, alone):
    """A copy of PREFIX with the files of TREE's bitness alone, as a user
    who keeps one half of the box has it."""
    shutil.rmtree(alone, ignore_errors=True)
    for name in tree.files:
        os.makedirs(os.path.dirname(os.path.join(alone, name)), exist_ok=True)
        shutil.copy(os.path.join(prefix, name), os.path.join(alone, name))
    return alone


def shipment(build, bits):
    """The lone 64-bit tree; or the 32-bit tree, with the 64-bit one when its
    configuration names it (ZEV_WIN64_BUILD)."""
    if bits == 64:
        return Shipment("win64", [Tree(64)])
    with open(os.path.join(build, "win32", "CMakeCache.txt")) as cache:
        carried = re.search(r"^ZEV_WIN64_BUILD:\w+=(.+)$", cache.read(), re.M)
    return Shipment("win32", [Tree(32)] + ([Tree(64)] if carried else []))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ship = shipment(build, int(sys.argv[2]) if len(sys.argv) > 2 else 32)
    windows = os.path.join(build, ship.folder)
    started = time.monotonic()
    report = Checks(None)  # no recorder: its checks report what they found

    prefix = os.path.join(build, f"{ship.name}-install")
    if not check_install(report, ship, build, windows, prefix):
        return 1
    check_debug_apart(report, ship, prefix)
    unpacked = check_archive(report, ship, build, windows,
                             os.path.join(build, f"{ship.name}-unpacked"))
    programs = {tree.bits: [] for tree in ship.trees}
    for tree in ship.trees:
        programs[tree.bits] += [
            (f"{tree.library}.lib, lld-link",
             link_msvc_style(report, tree, unpacked, ship.place(build, "msvc", tree))),
            (f"find_package, {tree.bits}-bit mingw-w64",
             build_consumer(report, tree, prefix, ship.place(build, "consumer", tree)))]
    first = ship.trees[0]
    check_other_bitness_refused(
        report, first, build,
        one_bitness(first, prefix, os.path.join(build, f"{ship.name}-{first.name}-alone"))
        if ship.both else prefix)

    for tree in ship.trees:
        run_dir = "wine-packaging" if tree.bits == 32 else "wine64-packaging"
        if ship.both and tree.bits == 64:
            run_dir += "-windows"
        # Prefixes of its own: a session in the prefix the other tests share
        # found its first program unanswering for 20 s after these programs'
        # sessions (seen after the 32-bit one).
        own_prefix = "wine-packaging-prefix" if tree.bits == 32 else "wine64-packaging-prefix"
        with Session.in_build(build, tree.name, run_dir, bits=tree.bits,
                              prefix=own_prefix) as session:
            for what, exe in programs[tree.bits]:
                if exe is None:
                    continue
                try:
                    status = subprocess.run([LOADERS[tree.bits], exe], cwd=session.run_dir,
                                            env=session.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            timeout=60).returncode
                except subprocess.TimeoutExpired:
                    status = "none: it did not end within 60 s"
                report.report(f"the program linked by {what} calls the library under Wine",
                             [] if status == CALLS_STATUS else
                             [f"exit status {status}, not {CALLS_STATUS}"])
    print(f"{'all passed' if report.failed == 0 else f'{report.failed} failed'} "
          f"({time.monotonic() - started:.1f} s)")
    return 0 if report.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
