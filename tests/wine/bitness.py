#!/usr/bin/env python3
"""Programs of both bitnesses in one 64-bit Wine prefix, with Wine's own
notepad as the watched program.

Windows runs a hook only in processes of its DLL's bitness, so a tutor's
permissions reach a program through the library of that program's bitness.
Each library has a state of its own for now: ZEVEZERU.DLL's permissions
reach 32-bit programs, ZEVEZERU64.DLL's 64-bit ones.

1. A 64-bit tutor (ZEVEZERU64.DLL) watches the 64-bit notepad: a click into
   it is swallowed and notified.
2. A 32-bit tutor (ZEVEZERU.DLL, under WoW64) watches the 64-bit notepad: the
   click reaches notepad and nothing is notified. The 32-bit library holds no
   64-bit hooks, and Wine, unlike Windows, does not call a 32-bit hook back on
   its installing thread for a 64-bit program either: it tries to load the
   32-bit DLL into the 64-bit process, fails and drops the call. On Windows
   the click would be seen by the 32-bit hook on the host's thread, which
   passes on what happens outside the process taking the input.
3. The same 32-bit tutor watches the 32-bit notepad (started by Debian's
   `wine`, the 32-bit loader): swallowed and notified.

4. Both tutors watch both notepads at once, each its own bitness's, the
   hooks installed in either order. Windows intercepts both. Wine 8.0 stops
   its hook chain at a hook whose DLL cannot load into the process, so it
   intercepts only the bitness whose hooks came last; the check then says
   "Wine's fault" and does not fail: it fails if neither is intercepted or if
   the one intercepted is not the last one installed.
5. A lesson request of a program of one bitness, with no tutor registered,
   starts the DURIZUZ.EXE of the other bitness beside it through the
   library's WinExec; it takes the lesson from its command line.

Usage: bitness.py BUILD_DIR   (BUILD_DIR/win64/bin and BUILD_DIR/win32/bin)
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import LOADERS, Checks, Session, fields  # noqa: E402

A = ("0x0501", "0x0001", "0x00000002")
PUSH = f"push notepad {A[0]} {A[1]} {int(A[2], 16)}"
NOTIFY = "notify " + " ".join(A)


class Notepad:
    """The prefix's notepad of one bitness, started by that loader."""

    def __init__(self, session, bits):
        self._process = subprocess.Popen([LOADERS[bits], "notepad"], cwd=session.run_dir,
                                         env=session.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end(self):
        self._process.kill()
        self._process.wait()


class Stories:
    def __init__(self, session, build):
        self.s = session
        self.checks = Checks(session.recorder)
        self.tutor64 = session.program("tutor64", "zev_tutor_probe.exe")
        self.tutor32 = session.program(
            "tutor32", os.path.join(build, "win32", "bin", "zev_tutor_probe.exe"), bits=32)
        self.tutor64.wait_line("ready")
        self.tutor32.wait_line("ready")

    def wait_notepad(self, asker, wow64):
        """Waits until a notepad whose process has the bitness wanted is
        there; its client point."""
        window = "notepad32" if wow64 else "notepad64"
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if asker.command(f"wow64-of {window}") == f"wow64-of {wow64}":
                # Its X window is mapped a moment after the Windows one exists.
                self.s.xdotool("search", "--sync", "--onlyvisible", "--name", "Notepad")
                time.sleep(0.5)
                return fields(asker.command(f"where {window}"))["point"]
            time.sleep(0.2)
        raise TimeoutError(f"no notepad with wow64={wow64}")

    def click_story(self, name, tutor, point, notified):
        mark = self.s.recorder.mark()
        try:
            tutor.command(PUSH)
            self.s.click(point)
        except (TimeoutError, RuntimeError, OSError) as error:
            self.checks.report(name, [f"stopped: {error}"])
            return
        rows = [(tutor.source, "= push 1")] + ([(tutor.source, NOTIFY)] if notified else [])
        self.checks.check(name, mark, rows, sources=[tutor.source])
        tutor.command("pop")

    def run(self):
        mark = self.s.recorder.mark()
        self.tutor64.send("bits")
        self.tutor32.send("bits")
        self.checks.check("the tutors are a 64-bit program and a 32-bit one under WoW64", mark,
                          [("tutor64", "= bits 64 wow64=0"), ("tutor32", "= bits 32 wow64=1")])

        notepad = Notepad(self.s, 64)
        try:
            point = self.wait_notepad(self.tutor64, 0)
            self.click_story("a 64-bit tutor watches the 64-bit notepad: the click is swallowed "
                             "and notified", self.tutor64, point, notified=True)
            self.click_story("a 32-bit tutor watches the 64-bit notepad: the click reaches it, "
                             "nothing is notified (the 32-bit library holds no 64-bit hooks, and "
                             "Wine drops a 32-bit hook for a 64-bit program)",
                             self.tutor32, point, notified=False)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report("the 64-bit notepad", [f"stopped: {error}"])
        finally:
            notepad.end()

        notepad = Notepad(self.s, 32)
        try:
            point = self.wait_notepad(self.tutor32, 1)
            self.click_story("a 32-bit tutor watches the 32-bit notepad of a 64-bit prefix: the "
                             "click is swallowed and notified", self.tutor32, point, notified=True)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            self.checks.report("the 32-bit notepad", [f"stopped: {error}"])
        finally:
            notepad.end()


def both_at_once(stories, first, second):
    """Both tutors push, `first` then `second` (tutor objects), each for the
    notepad of its bitness; a click into each notepad. Returns the problems."""
    s = stories.s
    pushes = {}
    for tutor in (first, second):
        bits = 64 if tutor is stories.tutor64 else 32
        reply = tutor.command(f"push notepad{bits} {A[0]} {A[1]} {int(A[2], 16)}")
        pushes[bits] = (tutor, reply)
        time.sleep(0.3)  # the host's hooks are set a moment after the push returns
    seen = {}
    for bits, (tutor, reply) in pushes.items():
        point = fields(tutor.command(f"where notepad{bits}"))["point"]
        mark = s.recorder.mark()
        s.click(point)
        seen[bits] = s.recorder.wait(
            mark, lambda events, t=tutor: (t.source, NOTIFY) in events, 2.0)
    for tutor, _ in pushes.values():
        tutor.command("pop")
    time.sleep(1.0)  # the hooks go a moment after the pop
    return pushes, seen


def wine_chain_story(stories, first, second):
    last = 64 if second is stories.tutor64 else 32
    name = (f"both bitnesses watched at once, the {96 - last}-bit hooks installed first: "
            "a click into each notepad is swallowed and notified")
    try:
        pushes, seen = both_at_once(stories, first, second)
    except (TimeoutError, RuntimeError, OSError, KeyError) as error:
        stories.checks.report(name, [f"stopped: {error}"])
        return
    problems = [f"{bits}-bit push: {reply}" for bits, (_, reply) in pushes.items()
                if reply != "push 1"]
    if not problems and seen[32] and seen[64]:
        stories.checks.report(name, [])
    elif not problems and seen[last] and not seen[96 - last]:
        print(f"WINE  {name}: only the {last}-bit notepad, whose hooks came last; Wine 8.0 stops "
              "its hook chain at a hook whose DLL cannot load (Wine's fault, not the library's)")
    else:
        stories.checks.report(name, problems + [f"intercepted: {seen}"])


def mixed_folder(build, app_bits):
    """A folder holding the application of one bitness with its library and
    host, and DURIZUZ.EXE of the other bitness with its own."""
    tree = {32: "win32", 64: "win64"}
    files = {32: ["ZEVEZERU.DLL", "ZEVHOST.EXE"], 64: ["ZEVEZERU64.DLL", "ZEVHOST64.EXE"]}
    tutor_bits = 96 - app_bits
    folder = os.path.join(build, f"wine64-mixed-app{app_bits}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for bits, names in ((app_bits, files[app_bits] + ["zev_app.exe"]),
                        (tutor_bits, files[tutor_bits] + ["DURIZUZ.EXE"])):
        for name in names:
            shutil.copy(os.path.join(build, tree[bits], "bin", name), folder)
    return os.path.join(folder, "zev_app.exe")


def lesson_across(stories, build, app_bits):
    s = stories.s
    name = (f"a {app_bits}-bit program's lesson request starts the {96 - app_bits}-bit "
            "DURIZUZ.EXE beside it, which takes the lesson from its command line")
    try:
        app = s.program(f"app{app_bits}", mixed_folder(build, app_bits), bits=app_bits)
        app.wait_line("ready")
        mark = s.recorder.mark()
        app.command("runlesson Go! (x")
        s.recorder.wait_row(mark, "durizuz", "registered", timeout=15)
        app.command("wow64-of durizuz")
        app.command("close durizuz")
        s.recorder.wait_row(mark, "durizuz", "end")
    except (TimeoutError, RuntimeError, OSError) as error:
        stories.checks.report(name, [f"stopped: {error}"])
        return
    stories.checks.check(
        name, mark,
        [(app.source, "= runlesson result=33 buffer=Go' \\0x\\0"), (app.source, f"= wow64-of {1 if app_bits == 64 else 0}"),
         (app.source, "= close 1"),
         ("durizuz", 'start DURIZUZ.EXE "Go\' "'), ("durizuz", "show 5"),
         ("durizuz", "lesson Go' "), ("durizuz", "registered"), ("durizuz", "end")],
        sources=[app.source, "durizuz"])
    app.quit()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    started = time.monotonic()
    session = Session.in_build(build, "win64", "wine64-bitness", bits=64)
    with session:
        print(f"session ready after {time.monotonic() - started:.1f} s")
        stories = Stories(session, build)
        stories.run()
        notepads = [Notepad(session, 64), Notepad(session, 32)]
        try:
            stories.wait_notepad(stories.tutor64, 0)
            stories.wait_notepad(stories.tutor32, 1)
            stories.tutor32.command("move notepad32 520 360")  # side by side
            time.sleep(0.5)
            wine_chain_story(stories, stories.tutor32, stories.tutor64)
            wine_chain_story(stories, stories.tutor64, stories.tutor32)
        except (TimeoutError, RuntimeError, OSError, KeyError) as error:
            stories.checks.report("both notepads", [f"stopped: {error}"])
        finally:
            for notepad in notepads:
                notepad.end()
        session.follow("durizuz", "DURIZUZ.LOG")
        for app_bits in (64, 32):
            lesson_across(stories, build, app_bits)
        checks = stories.checks
        hung = session.stop()
    checks.ended(hung)
    return checks.finish(started)


if __name__ == "__main__":
    sys.exit(main())
