#!/usr/bin/env python3
"""zevezeru_run --on wine reports what it must: expectations written wrong on
purpose fail, each with its file and line, a run that cannot start says
what is missing, and a far pointer that finds other bytes on Wine than on the
simulated Windows stops the run. One script holds every wrong expectation, so that Wine starts
once.

Usage: failures.py RUNNER BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile

# Lines 1 to 8: an application window watched by a tutor's permission, and the
# tutor program, which the lesson on line 8 starts.
PREAMBLE = [
    "task app",
    "task tutor",
    "window app.main",
    "window tutor.main",
    "program DURIZUZ.EXE as durizuz",
    "load tutor",
    "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 7 0",
    'lesson app "Wrong"',
]

# A far pointer to where a text lay before a click in its task: the simulated
# Windows put the mouse hook's record there for the click, Win32 did not. The
# run on Wine stops at the call and says what each platform held there, where
# it would otherwise hand the library the simulated Windows' bytes unseen.
FAR_POINTER = [
    "program DURIZUZ.EXE as tutor",
    "task app",
    "window app.main",
    "load app",
    'lesson app "Hello!"',
    "call tutor TUTOR_PUSHPERMISSION app.main tutor.main WM_USER+1 0 0",
    "click app.main",
    "call app TUTOR_RUNLESSON 0x0037:0010",
]
FAR_POINTER_ERROR = ('8: error: 0x00370010 holds "Hello\'" on Wine, where the simulated '
                     'Windows had ""')

# Each case: lines that make something happen, with an expectation about it
# that does not hold on Wine (the one marked), whose line must fail.
CASES = [
    ['lesson app "Again"', "! expect result 2"],
    ["activate app.main", "! expect state permissions 2"],
    ["click app.main", "! expect received tutor.main WM_USER+2"],
    ["click app.main", "! expect passed app.main WM_LBUTTONDOWN"],
    ["key A", "! expect no swallowed"],
    ["click app.main", "! expect posted tutor.main WM_USER+1 times=2"],
    ['lesson app "Third"', '! expect lesson "Second"'],
    # Inside a lesson request: what the tutor got there, and a block that no
    # request reaches (it fails at its own line).
    ["on request durizuz", '! expect lesson "Fifth"', "end", 'lesson app "Fourth"'],
    ["! on request durizuz", "end", "call tutor TUTOR_LOCKKEYS 1"],
    ["call tutor TUTOR_INITIALIZE 0 0 0", "! expect started"],
    ["call tutor TUTOR_LOCKKEYS 0", "! expect state fUnlocked 0"],
    # The library's own Windows calls, which the test flavour reports: a call
    # it made, one it made twice, one made to fail, and two in the wrong order.
    ["call tutor TUTOR_LOCKKEYS 1", "activate app.main", "click app.main",
     "! expect no call PostMessage"],
    ["key A", "! expect call GetActiveWindow result=app.main"],
    ["fail PostMessage", "click app.main", "! expect call PostMessage result=1"],
    ["call tutor TUTOR_POPPERMISSION", "! expect calls", "  UnhookWindowsHookEx keyboard",
     "  UnhookWindowsHookEx mouse", "end"],
]


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stderr.splitlines()


def main():
    runner, build = sys.argv[1], os.path.abspath(sys.argv[2])
    failed = []
    lines = list(PREAMBLE)
    wrong = []
    for case in CASES:
        for line in case:
            lines.append(line.removeprefix("! "))
            if line.startswith("! "):
                wrong.append(len(lines))
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "wrong.zs")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        status, errors = run([runner, "--on", "wine", "--quiet", "--wine-build", build, script])
        reported = sorted(int(e.split(":")[1]) for e in errors
                          if e.startswith(script + ":") and ": expectation failed: " in e)
        if status != 1 or reported != wrong:
            failed.append(f"wrong expectations: exit {status} (1 wanted), lines {reported} "
                          f"failed ({wrong} wanted):\n    " + "\n    ".join(errors))

        status, errors = run([runner, "--on", "wine", "--wine-build", folder, script])
        if status != 2 or not any("ZEVEZERU.DLL is missing" in e for e in errors):
            failed.append(f"a run without the Windows build: exit {status}, {errors}")

        far = os.path.join(folder, "far.zs")
        with open(far, "w") as f:
            f.write("\n".join(FAR_POINTER) + "\n")
        status, errors = run([runner, "--on", "wine", "--quiet", "--wine-build", build, far])
        if status != 2 or not any(e.startswith(far + ":") and FAR_POINTER_ERROR in e
                                  for e in errors):
            failed.append(f"a far pointer to other bytes on Wine: exit {status}, {errors}")

    for problem in failed:
        print("FAIL  " + problem)
    print(f"{len(CASES)} wrong expectations, a run that cannot start and a far pointer "
          f"to other bytes: "
          f"{'ok' if not failed else 'FAILED'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
